#pragma once
// Prepared statements kept per connection for reuse, the least recently used dropped first.
#include "zelk/core/sqlite.hpp"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zelk::mcp {

inline constexpr size_t kStatementCacheCapacity = 100;

class StatementCache {
 public:
  explicit StatementCache(size_t capacity = kStatementCacheCapacity) : capacity_(capacity) {}
  StatementCache(StatementCache&&) = default;
  StatementCache& operator=(StatementCache&&) = default;

  // The cached statement for `sql` with its key text, taken out of the cache (so that two
  // uses at once never share one); nullopt when none is kept.
  std::optional<std::pair<std::string, core::Statement>> take(std::string_view sql);
  // Resets the statement, clears its bindings and keeps it as the most recently used.
  void give_back(std::string sql, core::Statement st);
  size_t size() const { return entries_.size(); }

 private:
  using Entry = std::pair<std::string, core::Statement>;
  size_t capacity_;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // views into entries_
};

// A statement on loan from a connection's cache; goes back to it when dropped. Must not
// outlive the lease it came from.
class CachedStatement {
 public:
  CachedStatement(StatementCache* cache, std::string sql, core::Statement st)
      : cache_(cache), sql_(std::move(sql)), st_(std::move(st)) {}
  CachedStatement(CachedStatement&& o) noexcept
      : cache_(std::exchange(o.cache_, nullptr)), sql_(std::move(o.sql_)), st_(std::move(o.st_)) {}
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement() {
    if (cache_) cache_->give_back(std::move(sql_), std::move(st_));
  }

  core::Statement& get() { return st_; }
  core::Statement* operator->() { return &st_; }
  operator core::Statement&() { return st_; }

 private:
  StatementCache* cache_;
  std::string sql_;
  core::Statement st_;
};

}  // namespace zelk::mcp
