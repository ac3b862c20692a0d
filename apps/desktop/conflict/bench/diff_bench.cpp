// diff_compute's work on two different 512,000-byte versions of a file in a real worktree.
#include <benchmark/benchmark.h>

#include "conflict/bench/bench_support.hpp"
#include "conflict/file_diff.hpp"

namespace zelk::desktop::conflict::bench {
namespace {

// Code-like lines; `changed_every` 0 keeps them, n changes every n-th line.
std::string version(size_t bytes, int changed_every, int salt) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    const bool changed = changed_every > 0 && i % changed_every == 0;
    out += "  const value" + std::to_string(i) + " = compute(" + std::to_string(changed ? i * 7 + salt : i) +
           ", options);\n";
  }
  out.resize(bytes - 1);
  out += '\n';
  return out;
}

void BM_DiffCompute(benchmark::State& state) {
  const int changed_every = static_cast<int>(state.range(0));
  TempDir tmp;
  const auto repo = tmp.path() / "repo";
  std::filesystem::create_directories(repo);
  write_file(repo / "src/big.ts", version(kLargeFileBytes, 0, 0));
  if (!git(repo, "init -q") || !git(repo, "add -A") || !git(repo, "commit -q -m base")) {
    state.SkipWithError("git is not available");
    return;
  }
  write_file(repo / "src/big.ts", version(kLargeFileBytes, changed_every, 1));
  size_t hunks = 0;
  for (auto _ : state) {
    auto d = diff_worktree_file(repo.string(), "src/big.ts");
    if (!d) {
      state.SkipWithError(d.error().display().c_str());
      return;
    }
    hunks = d->hunks.size();
  }
  state.counters["hunks"] = static_cast<double>(hunks);
}

// 1: every line differs; 10 and 100: every tenth or hundredth line differs.
BENCHMARK(BM_DiffCompute)->Arg(1)->Arg(10)->Arg(100)->ArgName("changed_every")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelk::desktop::conflict::bench
