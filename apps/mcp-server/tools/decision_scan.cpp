#include "tools/decision_scan.hpp"

#include "logging/log.hpp"
#include "tools/support.hpp"
#include "zelk/core/utf8.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace zelk::mcp::tools {
namespace {

constexpr const char* kTarget = "zelk.mcp.tool.search_decisions";

// Creation times, inclusive: the index over (project, creation time) seeks straight to them.
struct TimeRange {
  int64_t first;
  int64_t last;
};

void warn_length(Lease& l, int64_t rowid, size_t len) {
  auto id = l->prepare("SELECT id FROM decision WHERE rowid = ?1");
  std::string shown;
  if (id && id->bind(1, rowid) && id->step().value_or(false)) shown = core::utf8::lossy(id->column_text(0));
  log::warn(kTarget, "skipped decision row with unexpected embedding byte length",
            log::Fields{{"decision_id", shown}, {"len", len}});
}

std::expected<std::vector<TopHits::Scored>, Error> scan_range(Lease& l, const CosineQuery& query,
                                                              const std::string& project_id, uint32_t limit,
                                                              const std::unordered_set<int64_t>& excluded,
                                                              std::optional<TimeRange> range) {
  constexpr const char* kAll =
      "SELECT rowid, created_at, embedding FROM decision WHERE project_id = ?1 AND embedding IS NOT NULL";
  constexpr const char* kRange =
      "SELECT rowid, created_at, embedding FROM decision WHERE project_id = ?1 AND created_at BETWEEN ?2 AND ?3 AND "
      "embedding IS NOT NULL";
  ZELK_TRY_ASSIGN(st, prepare(l, range ? kRange : kAll));
  if (range) ZELK_TRY(bind_all(st, project_id, range->first, range->last));
  else ZELK_TRY(bind_all(st, project_id));
  const size_t want_bytes = query.size() * sizeof(float);
  const bool warn = log::enabled(log::Level::Warn, kTarget);
  sqlite3_stmt* raw = st->raw();
  TopHits top(limit);
  while (true) {
    ZELK_TRY_ASSIGN(row, step(st));
    if (!row) break;
    const int64_t rowid = sqlite3_column_int64(raw, 0);
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(raw, 2));
    const size_t len = static_cast<size_t>(sqlite3_column_bytes(raw, 2));
    // Only a vector of the query's own length is comparable (the local model's are all 384 long).
    if (len != want_bytes) {
      if (warn) warn_length(l, rowid, len);
      continue;
    }
    if (!excluded.empty() && excluded.contains(rowid)) continue;
    top.offer(len == 0 ? query.distance({}) : query.distance_of_bytes(blob), rowid, sqlite3_column_int64(raw, 1));
  }
  return top.take_sorted();
}

}  // namespace

std::expected<std::vector<TopHits::Scored>, Error> scan_decisions(Lease& lease, Pool& pool, const CosineQuery& query,
                                                                  const std::string& project_id, uint32_t limit,
                                                                  const std::unordered_set<int64_t>& excluded) {
  // The project's size and time span, from the index alone.
  int64_t rows = 0, first = 0, last = 0;
  {
    // Counting stops at the threshold; the two ends are single index seeks.
    ZELK_TRY_ASSIGN(st, prepare(lease,
                                "SELECT (SELECT count(*) FROM (SELECT 1 FROM decision WHERE project_id = ?1 LIMIT ?2)), "
                                "(SELECT min(created_at) FROM decision WHERE project_id = ?1), "
                                "(SELECT max(created_at) FROM decision WHERE project_id = ?1)"));
    ZELK_TRY(bind_all(st, project_id, kSplitScanMinRows));
    ZELK_TRY_ASSIGN(row, step(st));
    if (row) {
      rows = st->column_int64(0);
      first = st->column_int64(1);
      last = st->column_int64(2);
    }
  }
  if (last <= first) rows = 0;  // one instant cannot be split
  std::vector<Lease> extra;
  if (rows >= kSplitScanMinRows)
    while (extra.size() + 1 < kMaxScanConnections) {
      auto l = pool.try_acquire();
      if (!l) break;
      extra.push_back(std::move(*l));
    }
  if (extra.empty()) return scan_range(lease, query, project_id, limit, excluded, std::nullopt);

  // Equal spans of creation time, one per connection; each keeps its own best and they are
  // merged. Ties order by (creation time, row id) either way, as the single scan lists them.
  const size_t parts = extra.size() + 1;
  if (log::enabled(log::Level::Debug, kTarget))
    log::debug(kTarget, "decision scan split over connections", log::Fields{{"connections", parts}, {"rows", rows}});
  __extension__ typedef __int128 wide;  // spans of any two 64-bit instants, without overflow
  const wide span = (wide(last) - wide(first)) / wide(parts) + 1;
  auto range_of = [&](size_t i) {
    const wide lo = wide(first) + span * wide(i);
    const wide hi = i + 1 == parts ? wide(last) : std::min(wide(last), lo + span - 1);
    return TimeRange{static_cast<int64_t>(lo), static_cast<int64_t>(hi)};
  };
  std::vector<std::expected<std::vector<TopHits::Scored>, Error>> results(parts);
  // No exception may leave a worker, nor this frame before the workers are joined.
  auto run = [&](size_t i) noexcept {
    try {
      results[i] = scan_range(i == 0 ? lease : extra[i - 1], query, project_id, limit, excluded, range_of(i));
    } catch (const std::exception& e) {
      results[i] = std::unexpected(Error{std::string("internal error: ") + e.what(), ErrorKind::Internal, {}});
    } catch (...) {
      results[i] = std::unexpected(Error{"internal error", ErrorKind::Internal, {}});
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  for (size_t i = 1; i < parts; ++i) {
    try {
      workers.emplace_back(run, i);
    } catch (const std::system_error&) {
      run(i);  // no thread to be had: this range runs here
    }
  }
  run(0);
  for (auto& w : workers) w.join();
  TopHits merged(limit);
  for (auto& r : results) {
    if (!r) return std::unexpected(std::move(r.error()));
    for (const auto& s : *r) merged.offer(s.distance, s.row, s.tie);
  }
  return merged.take_sorted();
}

}  // namespace zelk::mcp::tools
