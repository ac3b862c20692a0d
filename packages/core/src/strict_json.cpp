#include "zelk/core/strict_json.hpp"

#include <deque>
#include <vector>

#include <fmt/format.h>

namespace zelk::core {

// Escapes as JSON Pointer requires, one character at a time so that an added "~" is not escaped
// again: the key "c/~" becomes "/c~1~0".
std::string json_pointer_step(std::string_view key) {
  std::string out = "/";
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// What a repeated key does: recorded (the first value stays), or the end of the reading.
enum class Repeats { Record, Refuse };

// A key as an error names it: at most 100 bytes, cut on a character boundary.
std::string quoted_key(std::string_view key) {
  constexpr std::size_t kMax = 100;
  if (key.size() <= kMax) return std::string(key);
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  return std::string(key.substr(0, cut)) + "…";
}

template <class Json>
class StrictSax final : public nlohmann::json_sax<Json> {
  using Base = nlohmann::json_sax<Json>;

 public:
  StrictSax(Json& value, std::set<std::string>* repeated, std::size_t max_depth)
      : value_(value), repeated_(repeated), max_depth_(max_depth) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool v) override { return add(Json(v)); }
  bool number_integer(typename Base::number_integer_t v) override { return add(Json(v)); }
  bool number_unsigned(typename Base::number_unsigned_t v) override { return add(Json(v)); }
  bool number_float(typename Base::number_float_t v, const typename Base::string_t&) override { return add(Json(v)); }
  bool string(typename Base::string_t& v) override { return add(Json(std::move(v))); }
  bool binary(typename Base::binary_t& v) override { return add(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool key(typename Base::string_t& k) override {
    Frame& top = stack_.back();
    pending_repeated_ = top.node->contains(k);
    if (pending_repeated_ && !repeated_) {
      error_ = fmt::format("duplicate field `{}`", quoted_key(k));
      return false;
    }
    if (repeated_) {
      pending_path_ = top.path + json_pointer_step(k);
      if (pending_repeated_) repeated_->insert(pending_path_);
    }
    pending_key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps the first message; returning false stops the reader.
    if (error_.empty()) error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Json* node;
    std::string path;  // kept only while repeats are recorded
    std::size_t next_index = 0;
  };

  // Places v in the current container and returns where it landed (a scratch slot when a
  // repeated key's later value is dropped; its contents are still walked).
  Json* place(Json v, std::string& path) {
    if (stack_.empty()) {
      value_ = std::move(v);
      path.clear();
      return &value_;
    }
    Frame& top = stack_.back();
    if (top.node->is_array()) {
      if (repeated_) path = fmt::format("{}/{}", top.path, top.next_index++);
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    path = pending_path_;
    if (pending_repeated_) {
      scratch_.push_back(std::move(v));
      return &scratch_.back();
    }
    auto& slot = (*top.node)[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  bool add(Json v) {
    std::string path;
    place(std::move(v), path);
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= max_depth_) {
      error_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    std::string path;
    Json* node = place(std::move(container), path);
    stack_.push_back(Frame{node, std::move(path)});
    return true;
  }

  Json& value_;
  std::set<std::string>* repeated_;  // null: a repeated key is refused
  std::size_t max_depth_;
  std::vector<Frame> stack_;
  // Values of repeated keys land here so that their nested keys still parse; a
  // deque keeps the addresses on the stack valid.
  std::deque<Json> scratch_;
  typename Base::string_t pending_key_;
  std::string pending_path_;
  bool pending_repeated_ = false;
  std::string error_;
};

template <class Json>
std::expected<void, std::string> read_into(std::string_view text, Json& value, std::set<std::string>* repeated,
                                           std::size_t max_depth) {
  // The reader takes a NUL byte for the end of input and would accept whatever follows it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  }
  StrictSax<Json> sax(value, repeated, max_depth);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) return std::unexpected(sax.error().empty() ? std::string("malformed JSON") : sax.error());
  return {};
}

template <class Json>
std::expected<Json, std::string> read_outside(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.max_bytes) {
    return std::unexpected(
        fmt::format("JSON text of {} bytes is over the limit of {} bytes", text.size(), limits.max_bytes));
  }
  Json value;
  if (auto read = read_into(text, value, nullptr, limits.max_depth); !read) return std::unexpected(read.error());
  return value;
}

}  // namespace

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, std::size_t max_depth) {
  StrictJson out;
  if (auto read = read_into(text, out.value, &out.repeated, max_depth); !read) return std::unexpected(read.error());
  return out;
}

std::expected<nlohmann::ordered_json, std::string> parse_outside_json(std::string_view text, JsonLimits limits) {
  return read_outside<nlohmann::ordered_json>(text, limits);
}

std::expected<nlohmann::json, std::string> parse_outside_json_sorted(std::string_view text, JsonLimits limits) {
  return read_outside<nlohmann::json>(text, limits);
}

}  // namespace zelk::core
