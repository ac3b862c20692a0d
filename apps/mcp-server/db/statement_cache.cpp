#include "db/statement_cache.hpp"

namespace zelk::mcp {

std::optional<core::Statement> StatementCache::take(std::string_view sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return std::nullopt;
  auto entry = it->second;
  index_.erase(it);
  core::Statement st = std::move(entry->second);
  entries_.erase(entry);
  return st;
}

void StatementCache::give_back(std::string sql, core::Statement st) {
  if (capacity_ == 0) return;
  st.reset();
  if (index_.contains(sql)) return;  // a second copy in use at once: keep one
  entries_.emplace_front(std::move(sql), std::move(st));
  index_.emplace(std::string_view(entries_.front().first), entries_.begin());
  while (entries_.size() > capacity_) {
    index_.erase(std::string_view(entries_.back().first));
    entries_.pop_back();
  }
}

}  // namespace zelk::mcp
