// Top-level symbol extraction per language on 100 KB and 1 MB (1,000,000-byte) inputs.
#include <benchmark/benchmark.h>

#include "conflict/bench/bench_support.hpp"
#include "tree_sitter_cache/symbols.hpp"

namespace zelk::desktop::conflict::bench {
namespace {

namespace ts = tree_sitter_cache;

// `path` serves to look up the language and no such file is read; `unit` is the text that
// repeat_source repeats, numbering its "{}" marks.
struct Sample {
  const char* path;
  const char* unit;
};

// The position is the benchmark's `lang` argument, so a new entry also needs its index in the
// ArgsProduct list below.
constexpr Sample kSamples[] = {
    {"a.ts", "export function handler{}(req: Request): Response {\n  const value{} = req.body;\n  return new Response(value{});\n}\n"},
    {"a.tsx", "export const Row{} = (p: Props) => <div className=\"row\">{p.label}</div>;\n"},
    {"a.js", "class Store{} {\n  get(key) { return this.map.get(key); }\n}\nfunction helper{}(a, b) { return a + b; }\n"},
    {"a.rs", "pub struct Point{} { x: i32, y: i32 }\nimpl Point{} {\n    pub fn new() -> Self { Self { x: 0, y: 0 } }\n}\n"},
    {"a.py", "def compute_{}(a, b):\n    total = a + b\n    return total\n\nCONSTANT_{} = {}\n"},
    {"a.go", "func Handle{}(w http.ResponseWriter, r *http.Request) {\n\tw.WriteHeader(200)\n}\n\nvar Count{} = 0\n"},
    {"a.sql", "ALTER TABLE accounts_{} ADD COLUMN note_{} TEXT;\nSELECT id FROM users WHERE id = {};\n"},
};

void BM_ExtractSymbols(benchmark::State& state) {
  const Sample& s = kSamples[state.range(0)];
  const size_t bytes = static_cast<size_t>(state.range(1));
  // Dereferenced in the loop without a check, so each sample path must map to a language.
  const auto language = ts::symbol_language_for_path(s.path);
  // Cut to exactly `bytes`, so the last declaration may end in the middle.
  const std::string source = repeat_source(s.unit, bytes);
  size_t names = 0;
  int64_t timeouts = 0;
  for (auto _ : state) {
    auto r = ts::extract_top_level_symbols(source, *language);
    if (r) {
      names = r->size();
    } else {
      // Counts a failed extraction whatever its error, and the loop goes on; `names` keeps the
      // count of the last success, or 0 if there was none.
      ++timeouts;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::string(language->name));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["names"] = static_cast<double>(names);
  state.counters["over_budget"] = static_cast<double>(timeouts);
}

// Fixed at three iterations, so the library does not choose a count itself and `over_budget` lies
// between 0 and 3.
BENCHMARK(BM_ExtractSymbols)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {100'000, 1'000'000}})
    ->ArgNames({"lang", "bytes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zelk::desktop::conflict::bench
