#pragma once
// Conventions shared by the tool bodies: identifier checks, statements and their errors.
#include "db/pool.hpp"
#include "server/context.hpp"
#include "error.hpp"

#include "zelk/core/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tools {

// "{field} is not a ULID: {value}" unless the core's ULID parser accepts the text.
std::expected<void, Error> check_ulid(std::string_view field, std::string_view value);


// ["a", "b"] as the allowed-set messages show it.
std::string quoted_list(const std::vector<std::string_view>& items);

inline Error db_error(const core::SqlError& e) { return Error{sql_error_text(e), ErrorKind::Database}; }

std::expected<Lease, Error> lease(const ServerContext& ctx);
// A statement from the connection's cache.
std::expected<CachedStatement, Error> prepare(Lease& lease, std::string_view sql);

template <class... Args>
std::expected<void, Error> bind_all(core::Statement& st, const Args&... args) {
  int idx = 0;
  std::expected<void, Error> out;
  auto one = [&](const auto& v) {
    if (!out) return;
    auto r = st.bind(++idx, v);
    if (!r) out = std::unexpected(db_error(r.error()));
  };
  (one(args), ...);
  return out;
}

std::expected<bool, Error> step(core::Statement& st);

// Column decoders: a NULL or a value of another storage class is a decode failure.
std::expected<std::string, Error> text_col(core::Statement& st, int col);
std::expected<std::optional<std::string>, Error> opt_text_col(core::Statement& st, int col);
std::expected<int64_t, Error> int_col(core::Statement& st, int col);

}  // namespace zelk::mcp::tools

#include "zelk/core/try.hpp"  // ZELK_TRY, ZELK_TRY_ASSIGN (moved to zelk_core)
