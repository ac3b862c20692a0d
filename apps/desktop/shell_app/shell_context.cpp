/*
 * Turns data compiled into the program, two JSON texts and the raw icon pixels, into one
 * ShellContext. All three parses are checked before the context is filled, so the caller gets a
 * complete context or an exception that names the failed part.
 */
#include "shell_app/shell_context.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace zelk::desktop {
namespace generated {
extern const std::string_view kShellConfigJson;
extern const std::string_view kCapabilityJson;
extern const std::uint32_t kWindowIconWidth;
extern const std::uint32_t kWindowIconHeight;
// Declared without a length, so kWindowIconRgbaSize is the only bound on it here.
extern const unsigned char kWindowIconRgba[];
extern const std::size_t kWindowIconRgbaSize;
}  // namespace generated

zelk::shell::ShellContext build_shell_context(zelk::shell::AssetSet assets) {
  using namespace zelk::shell;
  // The generator refused any file these parsers refuse, so failing here means the
  // program image is damaged: the context thread ends abnormally.
  auto config = parse_shell_config(generated::kShellConfigJson);
  if (!config) throw std::runtime_error(fmt::format("shell configuration: {}", config.error()));
  // The same JSON text is read a second time, now for the application's metadata.
  auto metadata = parse_app_metadata(generated::kShellConfigJson);
  if (!metadata) throw std::runtime_error(fmt::format("application metadata: {}", metadata.error()));
  auto grants = parse_capability(generated::kCapabilityJson);
  if (!grants) throw std::runtime_error(fmt::format("capability: {}", grants.error()));

  ShellContext context;
  context.config = std::move(*config);
  context.metadata = std::move(*metadata);
  context.default_window_icon.width = generated::kWindowIconWidth;
  context.default_window_icon.height = generated::kWindowIconHeight;
  // The pixels are copied, from the first byte up to the size in bytes, not in pixels: a 32 by 32
  // icon takes 32 * 32 * 4 = 4096.
  context.default_window_icon.rgba.assign(generated::kWindowIconRgba,
                                          generated::kWindowIconRgba + generated::kWindowIconRgbaSize);
  context.assets = assets;
  context.pattern = PagePattern::Direct;
  context.grants = std::move(*grants);
  return context;
}

}  // namespace zelk::desktop
