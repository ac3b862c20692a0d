/*
 * Checks the environment filter, and checks the spawn attributes by reading a real child's ignored
 * signals from /proc. Both tests change process-wide state, environment variables or the SIGPIPE
 * action, and undo that at their end.
 */
#include "platform/child_env.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::platform {
namespace {

TEST(ChildEnv, WithholdsSecretsAndKeepsTheRest) {
  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok", 1);
  ::setenv("ZELK_POSTHOG_KEY", "phc", 1);
  ::setenv("ZELK_CHILD_ENV_PROBE", "a=b", 1);
  // Has to come after the setenv calls, because the constructor takes a snapshot.
  ChildEnv env;
  EXPECT_FALSE(env.get("ZELK_CLOUD_SESSION_TOKEN"));
  EXPECT_FALSE(env.get("ZELK_POSTHOG_KEY"));
  // Only the first `=` separates name from value.
  EXPECT_EQ(env.get("ZELK_CHILD_ENV_PROBE"), "a=b");
  EXPECT_TRUE(env.get("PATH"));

  env.set("OPENAI_API_KEY", "v1");
  env.set("OPENAI_API_KEY", "v2");
  env.unset("ZELK_CHILD_ENV_PROBE");
  EXPECT_EQ(env.get("OPENAI_API_KEY"), "v2");
  EXPECT_FALSE(env.get("ZELK_CHILD_ENV_PROBE"));

  size_t n = 0;
  for (char* const* p = env.envp(); *p != nullptr; ++p) ++n;
  EXPECT_EQ(n, env.entries().size());
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  ::unsetenv("ZELK_POSTHOG_KEY");
  ::unsetenv("ZELK_CHILD_ENV_PROBE");
}

}  // namespace

// A child must not inherit SIGPIPE as ignored (this process, like the runner, ignores it).
TEST(ChildSpawnAttr, ChildrenGetDefaultSignalHandlers) {
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  auto ignored_in_child = [](const posix_spawnattr_t* attr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char sh[] = "/bin/sh", c[] = "-c", cmd[] = "grep '^SigIgn:' /proc/self/status";
    char* argv[] = {sh, c, cmd, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sh", &actions, attr, argv, environ), 0);
    // The parent's write end is closed as well, or the read loop would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Skips the `SigIgn:` label and the blanks after it.
    const auto hex = out.substr(out.find_first_not_of(" \t", out.find(':') + 1));
    // Signal n is bit n-1 of the mask: SIGPIPE is 13, so a mask of 1000 hex gives 1.
    return (std::stoull(hex, nullptr, 16) >> (SIGPIPE - 1)) & 1;
  };
  // The control case: unless the ignore is inherited here, the second check would prove nothing.
  EXPECT_EQ(ignored_in_child(nullptr), 1u) << "the plain spawn inherits the ignore";
  const ChildSpawnAttr attr;
  EXPECT_EQ(ignored_in_child(attr.get()), 0u);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace zelk::desktop::platform
