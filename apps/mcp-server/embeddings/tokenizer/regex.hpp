#pragma once
// Oniguruma behind an opaque handle (its header clashes with other libraries' names).
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::mcp::tok {

class Regex {
 public:
  static std::expected<Regex, std::string> compile(std::string_view pattern);
  // Byte ranges [begin, end) of every non-overlapping match, left to right.
  std::vector<std::pair<size_t, size_t>> find_all(std::string_view text) const;

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::mcp::tok
