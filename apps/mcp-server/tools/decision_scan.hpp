#pragma once
// The cosine fallback's scan over a project's stored vectors: only row ids, creation times
// and embeddings are read, and a large project is split by row id over several pooled
// connections scanned at once.
#include "db/pool.hpp"
#include "error.hpp"
#include "tools/decision_search.hpp"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace zelk::mcp::tools {

// Projects with fewer stored decisions are scanned on the caller's connection alone.
inline constexpr int64_t kSplitScanMinRows = 8192;
inline constexpr size_t kMaxScanConnections = 4;

// The best `limit` rows (row id, distance) of the project, best first, rows in `excluded`
// passed over. Vectors of another length than the query's are skipped with a warning.
std::expected<std::vector<TopHits::Scored>, Error> scan_decisions(Lease& lease, Pool& pool, const CosineQuery& query,
                                                                  const std::string& project_id, uint32_t limit,
                                                                  const std::unordered_set<int64_t>& excluded);

}  // namespace zelk::mcp::tools
