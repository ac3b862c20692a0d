/*
 * Checks the two pure functions of the theme module with tables of inputs, needing neither a
 * database nor a window: which scheme a text gives, and which calls count as writing the theme.
 */
#include "shell_app/window_theme.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop {
namespace {

using zelk::shell::ColorScheme;
using ojson = nlohmann::ordered_json;

TEST(WindowTheme, StoredTextPicksTheVariantAsThePageReadsIt) {
  // "Dark" shows that case matters, ["dark"] is valid JSON but no string, and the text with only
  // an opening quote fails to parse, so it is compared raw, quote included.
  const std::pair<std::string_view, ColorScheme> cases[] = {
      {R"("dark")", ColorScheme::dark},     {"dark", ColorScheme::dark},
      {R"("light")", ColorScheme::light},   {"light", ColorScheme::light},
      {R"("system")", ColorScheme::system}, {R"("Dark")", ColorScheme::system},
      {R"(["dark"])", ColorScheme::system}, {"", ColorScheme::system},
      {R"("dark)", ColorScheme::system},    {"null", ColorScheme::system},
  };
  for (const auto& [text, scheme] : cases) EXPECT_EQ(color_scheme_of_setting(text), scheme) << text;
}

TEST(WindowTheme, OnlyASettingsWriteOfTheThemeCounts) {
  EXPECT_EQ(theme_written_by("settings_set", ojson{{"key", "theme"}, {"value", R"("dark")"}}), ColorScheme::dark);
  // Choosing system still yields a value, so a caller can tell it from an unrelated call, which
  // yields nullopt.
  EXPECT_EQ(theme_written_by("settings_set", ojson{{"key", "theme"}, {"value", R"("system")"}}), ColorScheme::system);
  // Each entry breaks one condition: the command, the key's name, a missing value, a value or key
  // that is no string, or arguments that are no object.
  const std::pair<std::string_view, ojson> others[] = {
      {"settings_get", ojson{{"key", "theme"}, {"value", R"("dark")"}}},
      {"settings_set", ojson{{"key", "lang"}, {"value", R"("dark")"}}},
      {"settings_set", ojson{{"key", "theme"}}},
      {"settings_set", ojson{{"key", "theme"}, {"value", true}}},
      {"settings_set", ojson{{"key", 1}, {"value", R"("dark")"}}},
      {"settings_set", ojson::array({"theme", R"("dark")"})},
      {"settings_set", ojson(nullptr)},
  };
  for (const auto& [command, args] : others) EXPECT_EQ(theme_written_by(command, args), std::nullopt) << args.dump();
}

}  // namespace
}  // namespace zelk::desktop
