// squad_create of 10 tasks on a generated 10,000-file repository, beside a loop
// of `git worktree add -b` over the same repository in the same run. Reports
// both and their ratio; asserts nothing about time.
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "project_world.hpp"

namespace fs = std::filesystem;
using namespace zelk::test::projects;

namespace {

constexpr int kTasks = 10;
constexpr int kDirs = 100;
constexpr int kFilesPerDir = 100;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  World w;
  const fs::path repo = w.make_repo("big");
  for (int d = 0; d < kDirs; ++d) {
    for (int f = 0; f < kFilesPerDir; ++f) {
      write_file(repo / fmt::format("pkg{:03}", d) / fmt::format("file{:03}.ts", f),
                 fmt::format("export const value{}_{} = {};\n// {}\n", d, f, d * kFilesPerDir + f, std::string(900, 'x')));
    }
  }
  if (git(repo, {"add", "-A"}).status != 0 || git(repo, {"commit", "-q", "-m", "many files"}).status != 0) {
    std::fprintf(stderr, "bench: could not commit the generated files\n");
    return 1;
  }
  const auto project = w.call("project_register", {{"params", {{"path", repo.string()}}}});
  if (!project.contains("ok")) {
    std::fprintf(stderr, "bench: project_register failed: %s\n", project.dump().c_str());
    return 1;
  }

  // The git program, one worktree after the other.
  const fs::path git_root = w.home() / "git-loop";
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kTasks; ++i) {
    auto r = git(repo, {"worktree", "add", "-q", "-b", fmt::format("bench/git-{}", i),
                        (git_root / fmt::format("wt-{}", i)).string(), "main"});
    if (r.status != 0) {
      std::fprintf(stderr, "bench: git worktree add failed: %s\n", r.err.c_str());
      return 1;
    }
  }
  const double git_s = seconds_since(t0);

  json tasks = json::array();
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back({{"name", fmt::format("task {}", i)}, {"prompt", "p"}, {"provider", "claude_code"}});
  }
  t0 = std::chrono::steady_clock::now();
  auto created = w.call("squad_create", {{"params", {{"projectId", project["ok"]["id"]}, {"name", "bench"}, {"tasks", tasks}}}});
  const double zelk_s = seconds_since(t0);
  if (!created.contains("ok")) {
    std::fprintf(stderr, "bench: squad_create failed: %s\n", created.dump().c_str());
    return 1;
  }

  std::printf("squad_create, %d tasks, %d files: %.3f s\n", kTasks, kDirs * kFilesPerDir, zelk_s);
  std::printf("git worktree add -b loop, %d worktrees: %.3f s\n", kTasks, git_s);
  std::printf("ratio squad_create / git loop: %.2f\n", zelk_s / git_s);
  return 0;
}
