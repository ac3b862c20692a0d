#pragma once

#include "zelk/shell/asset_set.hpp"
#include "zelk/shell/grant_table.hpp"
#include "zelk/shell/shell_config.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk::shell {

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// How the page talks to the shell: directly (no isolation page in between).
enum class PagePattern { Direct };

// Everything the shell needs, built once at start and read-only afterwards.
struct ShellContext {
  ShellConfig config;
  AppMetadata metadata;
  Icon default_window_icon;
  std::optional<Icon> app_icon;
  std::optional<Icon> tray_icon;
  AssetSet assets;
  PagePattern pattern = PagePattern::Direct;
  GrantTable grants;
  std::vector<std::string> plugin_global_scripts;
};

}  // namespace zelk::shell
