/*
 * Maps the page's `theme` setting to the window's color scheme by two routes: at start from the
 * settings row, and on a settings call from its arguments. Both end in color_scheme_of_setting, so
 * a theme looks the same when it is chosen and after a restart.
 */
#include "shell_app/window_theme.hpp"

#include "db/db_pool.hpp"
#include "state/app_state.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/strict_json.hpp"

#include <string>

namespace zelk::desktop {

using zelk::shell::ColorScheme;

ColorScheme color_scheme_of_setting(std::string_view json_text) {
  const auto parsed = core::parse_outside_json(json_text);
  // Bare `dark` is not JSON, so the raw text is compared; `42` parses but is no string, and falls
  // through to system.
  const std::string word = parsed && parsed->is_string() ? parsed->get<std::string>() : std::string(json_text);
  if (word == "dark") return ColorScheme::dark;
  if (word == "light") return ColorScheme::light;
  return ColorScheme::system;
}

std::optional<ColorScheme> theme_written_by(std::string_view command, const nlohmann::ordered_json& args) {
  if (command != "settings_set" || !args.is_object()) return std::nullopt;
  const auto key = args.find("key");
  const auto value = args.find("value");
  // get_ref throws on another JSON type, so both types are checked first.
  if (key == args.end() || value == args.end() || !key->is_string() || !value->is_string()) return std::nullopt;
  if (key->get_ref<const std::string&>() != "theme") return std::nullopt;
  return color_scheme_of_setting(value->get_ref<const std::string&>());
}

void follow_stored_theme(const AppState& state) {
  auto row = state.db->query_optional("SELECT value FROM settings WHERE key = 'theme'");
  if (!row) {
    zelk::core::log::warn("zelk_desktop", "the stored theme could not be read; the window follows the desktop");
    return;
  }
  // The query worked but no theme is stored: the scheme stays untouched.
  if (!*row) return;
  auto value = (*row)->text(0);
  if (value) zelk::shell::set_color_scheme(color_scheme_of_setting(*value));
}

}  // namespace zelk::desktop
