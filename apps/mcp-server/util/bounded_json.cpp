#include "util/bounded_json.hpp"

#include "util/json_error.hpp"
#include "util/json_nesting.hpp"

#include <fmt/format.h>

#include <optional>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

// Finds the first place nesting exceeds the limit, skipping strings.
std::optional<std::pair<size_t, size_t>> too_deep(std::string_view s, size_t max_depth) {
  size_t depth = 0, line = 1, col = 0;
  JsonNesting nesting;
  for (char c : s) {
    ++col;
    if (c == '\n') {
      ++line;
      col = 0;
    }
    const int d = nesting.step(c);
    if (d > 0 && ++depth > max_depth) return std::make_pair(line, col);
    if (d < 0 && depth > 0) --depth;
  }
  return std::nullopt;
}

// Builds the document like the library's own reader, but stops once the message holds
// more values than allowed, before the tree has grown past that size.
class BoundedDom {
 public:
  BoundedDom(json& root, size_t max_depth, size_t max_elements)
      : dom_(root, false), max_depth_(max_depth), max_elements_(max_elements) {}
  bool null() { return count() && dom_.null(); }
  bool boolean(bool v) { return count() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return count() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return count() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return count() && dom_.number_float(v, s); }
  bool string(json::string_t& v) { return count() && dom_.string(v); }
  bool binary(json::binary_t& v) { return count() && dom_.binary(v); }
  bool start_object(std::size_t n) { return count() && nest() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) { return count() && nest() && dom_.start_array(n); }
  bool end_array() { return --depth_, dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string& last_token, const Exception& ex) {
    error_ = json_error_text(ex, last_token);
    return false;
  }
  const std::optional<std::string>& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

 private:
  bool count() {
    if (++elements_ <= max_elements_) return true;
    error_ = fmt::format("message holds more than {} JSON values", max_elements_);
    return false;
  }
  bool nest() {
    if (++depth_ <= max_depth_) return true;
    too_deep_ = true;
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  size_t max_depth_;
  size_t max_elements_;
  size_t depth_ = 0;
  bool too_deep_ = false;
  size_t elements_ = 0;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<json, std::string> parse_bounded_json(std::string_view text, size_t max_depth, size_t max_elements) {
  // The reader takes a NUL byte for the end of input and would accept whatever follows it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  json root;
  // The reader keeps its nesting on a heap stack of its own, so depth is checked as it goes;
  // the position is looked up only for the report.
  BoundedDom sax(root, max_depth, max_elements);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &sax, json::input_format_t::json, true);
  } catch (const json::exception& e) {
    return std::unexpected(json_error_text(e));
  }
  if (sax.too_deep()) {
    auto at = too_deep(text, max_depth).value_or(std::make_pair(size_t{0}, size_t{0}));
    return std::unexpected(fmt::format("recursion limit exceeded at line {} column {}", at.first, at.second));
  }
  if (!ok || sax.error()) return std::unexpected(sax.error().value_or("invalid JSON"));
  return root;
}

}  // namespace zelk::mcp
