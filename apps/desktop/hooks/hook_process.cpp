#include "hooks/hook_process.hpp"

#include <cstring>

#include <fmt/format.h>

#include "platform/child_process.hpp"
#include "platform/redact.hpp"
#include "hooks/output_tail.hpp"

namespace zelk::desktop::hooks {
namespace {

// Enough bytes for 1024 characters of up to four bytes each, plus a cut
// character at the front that the tail then drops.
constexpr size_t kKeepBytes = 4 * kTailChars + 8;

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

HookProcessOutcome run_hook_process(const std::string& command, const std::string& cwd,
                                    std::chrono::seconds timeout, uint32_t configured_timeout) {
  const platform::ChildRun run = platform::run_child(platform::ChildSpec{.argv = {"sh", "-c", command},
                                                             .cwd = cwd,
                                                             .timeout = timeout,
                                                             // the user's own commands keep the user's ssh set-up
                                                             .ssh_batch_mode = false,
                                                             .keep_bytes = kKeepBytes});
  HookProcessOutcome out;
  out.exit_code = -1;
  switch (run.end) {
    case platform::ChildRun::End::SpawnFailed:
      out.stderr_tail = fmt::format("hook spawn failed: {}", os_error(run.code));
      return out;
    case platform::ChildRun::End::TimedOut:
      out.stderr_tail = fmt::format("hook timeout after {}s", configured_timeout);
      return out;
    case platform::ChildRun::End::Failed:
      out.stderr_tail = fmt::format("hook exec: {}", os_error(run.code));
      return out;
    case platform::ChildRun::End::Exited:
      out.exit_code = run.code;
      break;
    case platform::ChildRun::End::Signalled:
      break;
  }
  // A hook may print the environment (`env | grep KEY`): keys never reach the journal or the page.
  out.stdout_tail = hook_output_tail(platform::redact(run.out));
  out.stderr_tail = hook_output_tail(platform::redact(run.err));
  return out;
}

}  // namespace zelk::desktop::hooks
