#pragma once
// One way to pass an error up a std::expected chain, for functions that only
// forward what failed (handle the error inline where it needs context added):
//
//   ZELK_TRY(write_header(fd));              // returns its error, else goes on
//   ZELK_TRY_ASSIGN(rows, query(pool, id));  // `rows` is the value, or its error is returned
//
// The error is converted by std::unexpected, so the callee's error type must fit
// the caller's. Statement forms only: the expression form needs statement
// expressions, which -Wpedantic refuses.

#include <expected>
#include <utility>

#define ZELK_TRY_CONCAT_INNER(a, b) a##b
#define ZELK_TRY_CONCAT(a, b) ZELK_TRY_CONCAT_INNER(a, b)

#define ZELK_TRY(expr)                                                \
  do {                                                                \
    auto&& _zelk_r = (expr);                                          \
    if (!_zelk_r) return std::unexpected(std::move(_zelk_r.error())); \
  } while (0)

#define ZELK_TRY_ASSIGN(var, expr)                                                   \
  auto&& ZELK_TRY_CONCAT(_zelk_r_, __LINE__) = (expr);                               \
  if (!ZELK_TRY_CONCAT(_zelk_r_, __LINE__))                                          \
    return std::unexpected(std::move(ZELK_TRY_CONCAT(_zelk_r_, __LINE__).error())); \
  auto var = std::move(*ZELK_TRY_CONCAT(_zelk_r_, __LINE__))
