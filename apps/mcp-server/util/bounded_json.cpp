#include "util/bounded_json.hpp"

#include "util/json_error.hpp"
#include "util/json_nesting.hpp"
#include "util/text_head.hpp"
#include "zelk/core/strict_json.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

// How much of a repeated key the refusal names.
constexpr size_t kShownKeyChars = 200;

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

// Builds the document as the reader goes, but stops once the message holds more values
// than allowed, before the tree has grown past that size. A key met twice in one object
// drops the tree; the rest of the text is still read, so that text which is not JSON at
// all is reported as such.
class StrictDom {
 public:
  StrictDom(json& root, size_t max_depth, size_t max_elements)
      : root_(root), max_depth_(max_depth), max_elements_(max_elements) {}
  bool null() { return value(json(nullptr)); }
  bool boolean(bool v) { return value(json(v)); }
  bool number_integer(json::number_integer_t v) { return value(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t&) { return value(json(v)); }
  bool string(json::string_t& v) { return value(json(std::move(v))); }
  bool binary(json::binary_t& v) { return value(json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(json::string_t& k) {
    if (repeated_) return true;
    Frame& top = stack_.back();
    auto& members = top.node->get_ref<json::object_t&>();
    auto [it, fresh] = members.try_emplace(std::move(k));
    if (!fresh) {
      repeated_ = repeated_message(it->first);
      stack_.clear();
      root_ = json();
      return true;
    }
    top.key = &it->first;
    slot_ = &it->second;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string& last_token, const Exception& ex) {
    error_ = json_error_text(ex, last_token);
    return false;
  }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& repeated() const { return repeated_; }
  bool too_deep() const { return too_deep_; }

 private:
  struct Frame {
    json* node;
    const std::string* key = nullptr;  // an object's member being read
  };

  bool count() {
    if (++elements_ <= max_elements_) return true;
    error_ = fmt::format("message holds more than {} JSON values", max_elements_);
    return false;
  }
  // Where a new value goes: the root, the end of an array, or the slot of the last key.
  json* place(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json* parent = stack_.back().node;
    if (parent->is_array()) {
      auto& items = parent->get_ref<json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool value(json v) {
    if (!count()) return false;
    if (!repeated_) place(std::move(v));
    return true;
  }
  bool open(json container) {
    if (!count()) return false;
    if (++depth_ > max_depth_) {
      too_deep_ = true;
      return false;
    }
    if (!repeated_) stack_.push_back(Frame{place(std::move(container))});
    return true;
  }
  bool close() {
    --depth_;
    if (!repeated_) stack_.pop_back();
    return true;
  }
  // `repeated key "name"`, and for a key below the top the object it is in, as a JSON pointer.
  std::string repeated_message(const std::string& key) const {
    std::string where;
    for (size_t i = 0; i + 1 < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      where += f.node->is_array() ? fmt::format("/{}", f.node->size() - 1) : core::json_pointer_step(*f.key);
    }
    std::string out = fmt::format("repeated key \"{}\"", text_head(key, kShownKeyChars));
    if (!where.empty()) out += " in " + text_head(where, kShownKeyChars);
    return out;
  }

  json& root_;
  size_t max_depth_;
  size_t max_elements_;
  std::vector<Frame> stack_;
  json* slot_ = nullptr;
  size_t depth_ = 0;
  size_t elements_ = 0;
  bool too_deep_ = false;
  std::optional<std::string> repeated_;
  std::optional<std::string> error_;
};

}  // namespace

std::expected<json, JsonRefusal> parse_bounded_json(std::string_view text, size_t max_depth, size_t max_elements) {
  // The reader takes a NUL byte for the end of input and would accept whatever follows it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected(JsonRefusal{fmt::format("NUL byte at offset {}", nul)});
  json root;
  // The reader keeps its nesting on a heap stack of its own, so depth is checked as it goes;
  // the position is looked up only for the report.
  StrictDom sax(root, max_depth, max_elements);
  bool ok = false;
  try {
    ok = json::sax_parse(text, &sax, json::input_format_t::json, true);
  } catch (const json::exception& e) {
    return std::unexpected(JsonRefusal{json_error_text(e)});
  }
  if (sax.too_deep()) {
    auto at = too_deep(text, max_depth).value_or(std::make_pair(size_t{0}, size_t{0}));
    return std::unexpected(JsonRefusal{fmt::format("recursion limit exceeded at line {} column {}", at.first, at.second)});
  }
  if (!ok || sax.error()) return std::unexpected(JsonRefusal{sax.error().value_or("invalid JSON")});
  if (sax.repeated()) return std::unexpected(JsonRefusal{*sax.repeated(), true});
  return root;
}

}  // namespace zelk::mcp
