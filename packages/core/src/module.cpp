/*
 * Finds files next to the running executable and loads shared libraries at run time, returning the
 * loader's own message when a load fails.
 */
#include "zelk/core/module.hpp"

#include <dlfcn.h>

#include <system_error>

namespace zelk::core {

std::optional<std::filesystem::path> beside_program(std::string_view file) {
  std::error_code ec;
  // The link names the executable itself, so the result does not depend on the working directory.
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return program.parent_path() / file;
}

std::expected<void*, std::string> open_module(const std::filesystem::path& path) {
  if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  const char* why = ::dlerror();
  return std::unexpected(why ? std::string(why) : path.string());
}

void* module_symbol(void* module, const char* symbol) { return ::dlsym(module, symbol); }

}  // namespace zelk::core
