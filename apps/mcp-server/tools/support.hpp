#pragma once
// Conventions shared by the tool bodies: identifier checks, statements and their errors.
#include "db/pool.hpp"
#include "server/context.hpp"
#include "tools/tool_error.hpp"

#include "zelk/core/sqlite.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tools {

// 26 Crockford base-32 characters in either case (no I, L, O, U).
bool is_ulid_text(std::string_view s);
// "{field} is not a ULID: {value}" unless the text is one.
std::expected<void, ToolError> check_ulid(std::string_view field, std::string_view value);

// True when only Unicode white space remains after trimming.
bool is_blank(std::string_view s);

// ["a", "b"] as the allowed-set messages show it.
std::string quoted_list(const std::vector<std::string_view>& items);

inline ToolError db_error(const core::SqlError& e) { return ToolError{sql_error_text(e)}; }

std::expected<Lease, ToolError> lease(const ServerContext& ctx);
std::expected<core::Statement, ToolError> prepare(Lease& lease, std::string_view sql);

template <class... Args>
std::expected<void, ToolError> bind_all(core::Statement& st, const Args&... args) {
  int idx = 0;
  std::expected<void, ToolError> out;
  auto one = [&](const auto& v) {
    if (!out) return;
    auto r = st.bind(++idx, v);
    if (!r) out = std::unexpected(db_error(r.error()));
  };
  (one(args), ...);
  return out;
}

std::expected<bool, ToolError> step(core::Statement& st);

// Column decoders: a NULL or a value of another storage class is a decode failure.
std::expected<std::string, ToolError> text_col(core::Statement& st, int col);
std::expected<std::optional<std::string>, ToolError> opt_text_col(core::Statement& st, int col);
std::expected<int64_t, ToolError> int_col(core::Statement& st, int col);

}  // namespace zelk::mcp::tools

#include "zelk/core/try.hpp"  // ZELK_TRY, ZELK_TRY_ASSIGN (moved to zelk_core)
