/*
 * Builds the shell context on a separate thread with an 8 MiB stack and waits for it, so callers
 * see an ordinary blocking call. The Job carries the assets in and either the context or a failure
 * text out.
 */
#include "shell_app/shell_context.hpp"

#include <pthread.h>

#include <exception>
#include <optional>

namespace zelk::desktop {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct Job {
  zelk::shell::AssetSet assets;
  std::optional<zelk::shell::ShellContext> context;
  std::string failure;
};

void* build(void* data) {
  auto* job = static_cast<Job*>(data);
  // An exception leaving a thread's start function would end the process, so each one becomes text
  // for the caller.
  try {
    job->context = build_shell_context(job->assets);
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::expected<zelk::shell::ShellContext, std::string> build_shell_context_on_thread(zelk::shell::AssetSet assets) {
  // Lives on the caller's stack; the join below keeps it alive until the thread has finished with
  // it.
  Job job{assets, std::nullopt, {}};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attr, kContextStack) == 0 &&
                       pthread_create(&thread, &attr, &build, &job) == 0;
  // The attributes matter just for creation, so they are destroyed whether or not the thread
  // started.
  pthread_attr_destroy(&attr);
  if (!started) return std::unexpected("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "shell-context");
  // Joining also makes the thread's writes to job visible, so job must not be read before this.
  pthread_join(thread, nullptr);
  if (!job.context) {
    return std::unexpected("the generated shell context failed during its creation: " + job.failure);
  }
  return std::move(*job.context);
}

}  // namespace zelk::desktop
