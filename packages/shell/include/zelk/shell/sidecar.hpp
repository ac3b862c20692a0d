#pragma once

#include "zelk/shell/shell_config.hpp"

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::shell {

// What a companion program reports, in order: its output lines (without the line end; a
// line longer than kMaxSidecarLine arrives in pieces), errors of the facility itself, and
// last its end.
struct SidecarEvent {
  enum class Kind { Stdout, Stderr, Error, Terminated };
  Kind kind = Kind::Stdout;
  std::string text;             // the line, or the error
  std::optional<int> code;      // Terminated: the exit status, when it exited
  std::optional<int> signal;    // Terminated: the signal that ended it
};
using SidecarListener = std::function<void(const SidecarEvent&)>;
inline constexpr std::size_t kMaxSidecarLine = 16 * 1024;

struct SidecarOptions {
  std::vector<std::string> args;
  // The child's whole environment ("NAME=value"); none: this process's own.
  std::optional<std::vector<std::string>> env;
  // Started in a process group of its own, which is ended as a whole.
  bool own_process_group = true;
};

// A running companion program with piped standard streams. Events come from the
// facility's own threads. Dropping it closes the child's input, gives it two seconds to
// finish, then ends its group (SIGTERM, then SIGKILL); no event follows the drop.
class SidecarChild {
 public:
  virtual ~SidecarChild() = default;
  virtual pid_t pid() const = 0;
  // Writes to the child's standard input.
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
  virtual void close_stdin() = 0;
  virtual bool running() const = 0;
};

// The file of a companion program named in the bundle configuration ("binaries/NAME"):
// NAME in the folder of the running executable (or `beside`), never searched on PATH.
std::expected<std::filesystem::path, std::string> sidecar_path(const BundleSection& bundle, std::string_view name,
                                                               std::optional<std::filesystem::path> beside = {});
// NAME in the folder of the running executable.
std::expected<std::filesystem::path, std::string> beside_executable(std::string_view name);

// Starts `program` (an absolute path, run as given) and reports to `listener`.
std::expected<std::unique_ptr<SidecarChild>, std::string> spawn_sidecar(const std::filesystem::path& program,
                                                                        SidecarOptions options,
                                                                        SidecarListener listener);

}  // namespace zelk::shell
