#pragma once
// Shared objects the programs open at run time, so that what only some runs need (a
// transport, an exporter) is not mapped at every start.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// `file` in the directory of the running program (/proc/self/exe); none when that
// cannot be read.
std::optional<std::filesystem::path> beside_program(std::string_view file);

// Opens the module at `path` with its symbols bound now and kept to itself. Never
// closed: what a module starts (threads, process-wide state) may outlive any one use.
// The loader's reason on failure.
std::expected<void*, std::string> open_module(const std::filesystem::path& path);

// The address of `symbol` in a module open_module opened; null when it has none.
void* module_symbol(void* module, const char* symbol);

}  // namespace zelk::core
