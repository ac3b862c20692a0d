#include "db/statement_cache.hpp"

namespace zelk::mcp {

std::optional<std::pair<std::string, core::Statement>> StatementCache::take(std::string_view sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return std::nullopt;
  auto entry = it->second;
  index_.erase(it);
  std::pair<std::string, core::Statement> out(std::move(entry->first), std::move(entry->second));
  entries_.erase(entry);
  return out;
}

void StatementCache::give_back(std::string sql, core::Statement st) {
  if (capacity_ == 0) return;
  st.reset();
  entries_.emplace_front(std::move(sql), std::move(st));
  // One lookup decides: a second copy in use at once is dropped, one is kept.
  if (!index_.try_emplace(std::string_view(entries_.front().first), entries_.begin()).second) {
    entries_.pop_front();
    return;
  }
  while (entries_.size() > capacity_) {
    index_.erase(std::string_view(entries_.back().first));
    entries_.pop_back();
  }
}

}  // namespace zelk::mcp
