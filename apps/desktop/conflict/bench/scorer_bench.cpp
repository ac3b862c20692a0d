// conflict_predict's scorer for squads of 2, 10 and 30 tasks whose declared
// resources overlap on 10 or 50 TypeScript and Rust files of a real checkout.
// Reports the time against the 1,500 ms budget.
#include <benchmark/benchmark.h>

#include "conflict/bench/bench_support.hpp"
#include "conflict/scorer.hpp"
#include "db/db_pool.hpp"
#include "db/migrator.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::conflict::bench {
namespace {

// Equals the largest `paths` argument, so with 50 paths a task declares each file exactly once.
constexpr int kFiles = 50;

// Even numbers give TypeScript paths and odd ones Rust: 0 is src/module0.ts, 1 is
// crates/core/src/unit1.rs. The Squad constructor picks the source text by the same parity, so
// both must change together.
std::string file_name(int i) { return i % 2 == 0 ? "src/module" + std::to_string(i) + ".ts" : "crates/core/src/unit" + std::to_string(i) + ".rs"; }

// A git checkout and a database with one squad, both under `tmp`. Members are destroyed in reverse
// order, so the pool handle is released before the directory object goes.
struct Squad {
  TempDir tmp;
  std::shared_ptr<db::DbPool> pool;
  core::Ulid squad = core::Ulid::generate();
  bool ok = false;

  // Any failed step returns early and leaves `ok` false, possibly with a null `pool`, so `ok` must
  // be tested before the squad is used.
  Squad(int tasks, int paths) {
    const auto repo = tmp.path() / "repo";
    for (int i = 0; i < kFiles; ++i) {
      write_file(repo / file_name(i),
                 i % 2 == 0 ? repeat_source("export function f{}(a: number): number {\n  return a * {};\n}\n", 4'000)
                            : repeat_source("pub fn f{}(a: i64) -> i64 {\n    a * {}\n}\n", 4'000));
    }
    if (!git(repo, "init -q") || !git(repo, "add -A") || !git(repo, "commit -q -m base")) return;
    auto p = db::DbPool::open(tmp.path() / "db.sqlite");
    if (!p) return;
    pool = *p;
    auto lease = pool->acquire();
    if (!lease || !db::migrate((*lease)->raw(), db::embedded_migrations())) return;
    const std::string project = core::Ulid::generate().to_string();
    const int64_t now = core::now_ms();
    if (!pool->execute("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'b', ?2, ?3, ?3)",
                       {project, repo.string(), now}) ||
        !pool->execute("INSERT INTO squad (id, project_id, name, source_branch, created_at) VALUES (?1, ?2, 's', 'main', ?3)",
                       {squad.to_string(), project, now})) {
      return;
    }
    // Indexed by (t + k) % 4, so tasks sharing a file can differ in intent: file 3 is `read` for
    // task 0 (k = 3) and `read_write` for task 1 (k = 0).
    static constexpr const char* kIntents[] = {"write", "read_write", "write", "read"};
    for (int t = 0; t < tasks; ++t) {
      const std::string task = core::Ulid::generate().to_string();
      if (!pool->execute("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, "
                         "position, created_at, updated_at) VALUES (?1, ?2, ?3, '', 'claude_code', '/w', 'b', ?4, 0, 0)",
                         {task, squad.to_string(), "task " + std::to_string(t), t})) {
        return;
      }
      // Task t declares `paths` consecutive files from number 3t, wrapping at 50. With 10 paths,
      // task 0 takes files 0 to 9 and task 1 files 3 to 12, which leaves seven in common.
      for (int k = 0; k < paths; ++k) {
        if (!pool->execute("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) "
                           "VALUES (?1, ?2, ?3, ?4, 0, 0, ?5)",
                           {core::Ulid::generate().to_string(), task, file_name((t * 3 + k) % kFiles),
                            kIntents[(t + k) % 4], now})) {
          return;
        }
      }
    }
    ok = true;
  }
};

void BM_ConflictPredict(benchmark::State& state) {
  Squad squad(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!squad.ok) {
    state.SkipWithError("fixture could not be built (git or database)");
    return;
  }
  size_t links = 0;
  double worst_ms = 0;
  for (auto _ : state) {
    // Timed by hand as well, because the library reports a mean over the iterations while
    // `worst_ms` keeps the slowest single call.
    const auto t0 = std::chrono::steady_clock::now();
    auto g = score_conflicts(*squad.pool, squad.squad);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst_ms = std::max(worst_ms, ms);
    if (!g) {
      state.SkipWithError(g.error().display().c_str());
      return;
    }
    links = g->links.size();
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["worst_ms"] = worst_ms;
  // Reported beside `worst_ms` for comparison; exceeding it does not fail the run.
  state.counters["budget_ms"] = static_cast<double>(SCORE_BUDGET_MS);
}

// Six combinations; the largest, 30 tasks with 50 paths, scores 1,500 declared resources.
BENCHMARK(BM_ConflictPredict)
    ->ArgsProduct({{2, 10, 30}, {10, 50}})
    ->ArgNames({"tasks", "paths"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelk::desktop::conflict::bench
