// How long zelk.search_decisions takes on its cosine fallback over 100,000 decisions with
// 400-byte summaries, set beside an in-memory scan of the same vectors with the same
// scoring, measured in the same run. A report only: it never fails on time.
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

namespace {

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one value; for an
// even count it gives the upper of the two middle ones, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument sets the number of decisions and the second the number of timed runs.
  const int decisions = argc > 1 ? std::atoi(argv[1]) : 100'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  constexpr const char* kProject = "01HVPR0JECT000000000000001";
  testing::TempDir dir;
  const std::string db = dir.file("db.sqlite");
  testing::create_migrated_db(db);
  testing::exec_sql(db, fmt::format("INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
                                    "('{}', 'p', '/p', 1, 1);",
                                    kProject));
  auto pool = Pool::open(*parse_connect_url("sqlite://" + db));
  if (!pool) return std::fprintf(stderr, "%s\n", pool.error().c_str()), 1;

  // The same vectors go to the database and to one contiguous buffer.
  std::vector<float> all(static_cast<size_t>(decisions) * kEmbeddingDim);
  {
    // All rows go in through one prepared statement inside one transaction, since SQLite would
    // otherwise commit every insert by itself. The lease ends with this block, before the first
    // timed call.
    auto lease = (*pool)->acquire();
    (void)(*lease)->exec("BEGIN");
    auto st = (*lease)->prepare(fmt::format(
        "INSERT INTO decision (id, project_id, kind, summary, embedding, created_at) VALUES (?1, '{}', 'manual', ?2, ?3, ?4)",
        kProject));
    // The fixed seed gives the same vectors each time the program runs with the same library.
    std::mt19937 rng(11);
    std::normal_distribution<float> normal;
    const std::string summary(400, 's');
    for (int i = 0; i < decisions; ++i) {
      // A window onto row i of the shared buffer: row 2 starts at element 2 * kEmbeddingDim. What
      // is written here is what the in-memory scan reads later.
      std::span<float> v(all.data() + static_cast<size_t>(i) * kEmbeddingDim, kEmbeddingDim);
      for (float& x : v) x = normal(rng);
      // Must come before the bytes are taken, so that the database and the buffer hold the same
      // normalised values.
      normalize_in_place(v);
      auto bytes = tools::embedding_bytes(v);
      (void)st->bind(1, fmt::format("01HVBENCH{:017}", i));
      (void)st->bind(2, summary);
      (void)st->bind(3, zelk::core::Blob{bytes});
      (void)st->bind(4, static_cast<int64_t>(i));
      (void)st->step();
      // A statement that has been stepped must be reset before it can take the next row's values.
      st->reset();
    }
    (void)(*lease)->exec("COMMIT");
    // As a database in use looks: its pages in the main file, not all in the log.
    (void)(*lease)->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  auto embedder = embedder_from_config({"onnx", testing::model_path(), testing::tokenizer_json_path(), ""});
  if (!embedder) return std::fprintf(stderr, "%s\n", embedder.error().report().c_str()), 1;
  // The sender stays in scope until main ends, so the receiver in the context never sees a closed
  // channel.
  auto [sender, receiver] = ConfigChannel::create(default_config());
  ServerContext ctx{*pool, *embedder, std::move(receiver), false};
  const nlohmann::json args = {{"project_id", kProject}, {"query", "sqlite storage"}, {"k", 20}};
  // Embedded once, outside the timed part: the in-memory scan starts from a ready vector, while
  // the tool is given only the text.
  auto query = (*embedder)->embed_text("sqlite storage");
  if (!query) return std::fprintf(stderr, "%s\n", query.error().c_str()), 1;

  std::vector<double> tool_ms, memory_ms;
  std::vector<tools::TopHits::Scored> memory_best;
  for (int run = 0; run < runs; ++run) {
    // Each run times the tool and then the scan, so that a change in the machine's load touches
    // both series.
    auto t0 = std::chrono::steady_clock::now();
    auto r = dispatch_tool_call(ctx, "zelk.search_decisions", args);
    auto t1 = std::chrono::steady_clock::now();
    if (!r) return std::fprintf(stderr, "%s\n", r.error().message.c_str()), 1;
    tool_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

    t0 = std::chrono::steady_clock::now();
    const tools::CosineQuery cq(*query);
    // Must equal the k in the tool's arguments, or the sizes compared below would differ.
    tools::TopHits top(20);
    for (int i = 0; i < decisions; ++i)
      top.offer(cq.distance(std::span<const float>(all.data() + static_cast<size_t>(i) * kEmbeddingDim, kEmbeddingDim)), i);
    memory_best = top.take_sorted();
    t1 = std::chrono::steady_clock::now();
    memory_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    // Guards against timing two different searches: the count and the best hit must agree. The row
    // number is formatted just as at insertion, padded to 17 digits after the 9-letter prefix,
    // which makes an id of 26 characters.
    if ((*r)["hits"].size() != memory_best.size() ||
        (*r)["hits"][0]["decision_id"] != fmt::format("01HVBENCH{:017}", memory_best[0].row))
      return std::fprintf(stderr, "the tool and the in-memory scan disagree\n"), 1;
  }
  const double tool = median(tool_ms), memory = median(memory_ms);
  std::printf("search_decisions cosine fallback over %d decisions (400-byte summaries): median %.1f ms "
              "(min %.1f, max %.1f, %d runs)\n",
              decisions, tool, *std::min_element(tool_ms.begin(), tool_ms.end()),
              *std::max_element(tool_ms.begin(), tool_ms.end()), runs);
  // A ratio above 1 means that the tool took longer than the bare scan.
  std::printf("in-memory scan of the same vectors: median %.1f ms; tool / in-memory = %.2fx\n", memory, tool / memory);
  return 0;
}
