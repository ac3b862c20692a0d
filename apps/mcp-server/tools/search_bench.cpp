// Reports how long the cosine fallback of zelk.search_decisions takes over 100,000 decisions.
// A report only: it never fails on time.
#include "config/channel.hpp"
#include "db/pool.hpp"
#include "embeddings/embedder.hpp"
#include "fixtures.hpp"
#include "tools/decision_search.hpp"
#include "tools/table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

using namespace zelk::mcp;

// Fills a temporary database with random embeddings, then times the tool through the same
// dispatcher that serves real calls. Setup errors and a failed search end with status 1; the
// measured time has no influence on the status.
int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and the search then runs over an empty decision
  // table.
  const int decisions = argc > 1 ? std::atoi(argv[1]) : 100'000;
  testing::TempDir dir;
  const std::string db = dir.file("db.sqlite");
  testing::create_migrated_db(db);
  testing::exec_sql(db, "INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
                        "('01HVPR0JECT000000000000001', 'p', '/p', 1, 1);");
  auto pool = Pool::open(*parse_connect_url("sqlite://" + db));
  if (!pool) return std::fprintf(stderr, "%s\n", pool.error().c_str()), 1;
  {
    auto lease = (*pool)->acquire();
    (void)(*lease)->exec("BEGIN");
    // One prepared statement inside one transaction serves all rows; committing each row by itself
    // would make the filling far slower.
    auto st = (*lease)->prepare(
        "INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES (?1, "
        "'01HVPR0JECT000000000000001', 'manual', 'noise', ?2, ?3)");
    // The fixed seed gives the same sequence of numbers on each run, so timings of different
    // builds compare over like data.
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    std::vector<float> v(kEmbeddingDim);
    // The row ids are 9 fixed characters and the counter padded to 17 digits, together 26, the
    // length of a ULID.
    for (int i = 0; i < decisions; ++i) {
      for (float& x : v) x = normal(rng);
      normalize_in_place(v);
      auto bytes = tools::embedding_bytes(v);
      (void)st->bind(1, fmt::format("01HVBENCH{:017}", i));
      (void)st->bind(2, zelk::core::Blob{bytes});
      (void)st->bind(3, static_cast<int64_t>(i));
      (void)st->step();
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      st->reset();
    }
    (void)(*lease)->exec("COMMIT");
  }
  auto embedder = embedder_from_config({"onnx", testing::model_path(), testing::tokenizer_json_path(), ""});
  if (!embedder) return std::fprintf(stderr, "%s\n", embedder.error().report().c_str()), 1;
  auto [sender, receiver] = ConfigChannel::create(default_config());
  ServerContext ctx{*pool, *embedder, std::move(receiver), false};
  const nlohmann::json args = {{"project_id", "01HVPR0JECT000000000000001"}, {"query", "sqlite storage"}, {"k", 20}};
  std::vector<double> ms;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    // The timed span covers the whole call, with argument parsing and building the answer, not the
    // cosine scan alone.
    auto r = dispatch_tool_call(ctx, "zelk.search_decisions", args);
    auto t1 = std::chrono::steady_clock::now();
    if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("search_decisions cosine fallback over %d decisions: min %.1f ms, median %.1f ms, max %.1f ms (3 runs)\n",
              decisions, ms.front(), ms[ms.size() / 2], ms.back());
  return 0;
}
