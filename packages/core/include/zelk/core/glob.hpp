#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

struct GlobError {
  size_t pos = 0;  // byte offset in the pattern
  std::string reason;
  std::string message() const;  // "pattern syntax error near position {}: {}"
};

// Shell-style, case-sensitive glob over whole paths. `*` and `?` also match `/`;
// `**` must be a whole path component and matches zero or more directories;
// `[abc]`, `[a-z]` and `[!x]` match one character.
class GlobPattern {
 public:
  static std::expected<GlobPattern, GlobError> compile(std::string_view pattern);

  bool matches(std::string_view path) const;
  const std::string& text() const { return text_; }

  struct Token;  // defined in glob.cpp

  GlobPattern(const GlobPattern&);
  GlobPattern(GlobPattern&&) noexcept;
  GlobPattern& operator=(const GlobPattern&);
  GlobPattern& operator=(GlobPattern&&) noexcept;
  ~GlobPattern();

 private:
  GlobPattern() = default;
  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace zelk::core
