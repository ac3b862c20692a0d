#pragma once

#include "zelk/shell/color_scheme.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace zelk::desktop {

struct AppState;

// The page's theme lives in the settings key `theme` (JSON text: "\"dark\""). The window's own
// GTK parts follow it: "light" and "dark" (quoted or not, as the page reads them) pick that
// variant, anything else follows the desktop.
zelk::shell::ColorScheme color_scheme_of_setting(std::string_view json_text);

// The theme a call would store: settings_set of the key `theme`; nullopt for any other call.
// Only a call that succeeds has stored it.
std::optional<zelk::shell::ColorScheme> theme_written_by(std::string_view command, const nlohmann::ordered_json& args);

// At start: the window follows the theme already stored, before the page first draws a menu.
void follow_stored_theme(const AppState& state);

}  // namespace zelk::desktop
