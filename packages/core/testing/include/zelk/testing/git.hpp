#pragma once
// Runs the real `git` for test fixtures, isolated from the user's and the system's configuration.

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace zelk::testing {

struct GitRun {
  int status = -1;     // exit status, -1 when git could not be run
  std::string output;  // standard output and standard error together
};

inline GitRun run_test_git(const std::filesystem::path& dir, const std::string& args) {
  const std::string cmd = "cd '" + dir.string() +
                          "' && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_NAME=t "
                          "GIT_AUTHOR_EMAIL=t@example.com GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.com "
                          "git -c init.defaultBranch=main -c protocol.file.allow=always " +
                          args + " 2>&1";
  GitRun run;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  const int rc = ::pclose(p);
  run.status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  return run;
}

}  // namespace zelk::testing
