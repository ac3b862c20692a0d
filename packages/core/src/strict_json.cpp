/*
 * Parses JSON into an ordered value while recording the JSON Pointer of each repeated object key
 * and limiting nesting depth. The library's reader sends events to StrictSax, which builds the
 * tree itself: key() prepares a path, place() stores the value, and a stack of frames tracks the
 * open containers. The first value of a repeated key wins, but later ones are still walked to find
 * repeats inside them. Failures return a message instead of a partial result.
 */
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

using ojson = nlohmann::ordered_json;

class StrictSax final : public nlohmann::json_sax<ojson> {
 public:
  StrictSax(StrictJson& out, std::size_t max_depth) : out_(out), max_depth_(max_depth) {}

  bool null() override { return add(ojson(nullptr)); }
  bool boolean(bool v) override { return add(ojson(v)); }
  bool number_integer(number_integer_t v) override { return add(ojson(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(ojson(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(ojson(v)); }
  bool string(string_t& v) override { return add(ojson(std::move(v))); }
  bool binary(binary_t& v) override { return add(ojson::binary(std::move(v))); }

  bool start_object(std::size_t) override { return open(ojson::object()); }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(ojson::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }

  bool key(string_t& k) override {
    Frame& top = stack_.back();
    pending_path_ = top.path + json_pointer_step(k);
    // This looks in the container being built, which may itself be a dropped value on scratch_, so
    // repeats are found there too.
    pending_repeated_ = top.node->contains(k);
    if (pending_repeated_) out_.repeated.insert(pending_path_);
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
    // Points into the tree without owning. It stays valid because only the innermost open
    // container grows, and its own children have been popped by then.
    ojson* node;
    std::string path;
    std::size_t next_index = 0;
  };

  // Places v in the current container and returns where it landed (nullptr when a
  // repeated key's later value is dropped; its contents are still walked).
  ojson* place(ojson v, std::string& path) {
    if (stack_.empty()) {
      out_.value = std::move(v);
      path.clear();
      return &out_.value;
    }
    Frame& top = stack_.back();
    if (top.node->is_array()) {
      // In {"x":1,"x":[{"y":1,"y":2}]} the dropped array has path "/x" and its object "/x/0", so
      // the inner repeat is recorded as "/x/0/y".
      path = fmt::format("{}/{}", top.path, top.next_index++);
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

  bool add(ojson v) {
    std::string path;
    place(std::move(v), path);
    return true;
  }

  bool open(ojson container) {
    // Checked before the push, so a limit of 128 accepts 128 open containers and refuses the
    // 129th. Scalars do not count.
    if (stack_.size() >= max_depth_) {
      error_ = fmt::format("nesting deeper than {} levels", max_depth_);
      return false;
    }
    std::string path;
    ojson* node = place(std::move(container), path);
    stack_.push_back(Frame{node, std::move(path)});
    return true;
  }

  StrictJson& out_;
  std::size_t max_depth_;
  std::vector<Frame> stack_;
  // Values of repeated keys land here so that their nested keys still parse; a
  // deque keeps the addresses on the stack valid.
  std::deque<ojson> scratch_;
  // One set of pending fields is enough: place() uses them for the value right after the key,
  // before a nested key can overwrite them.
  std::string pending_key_;
  std::string pending_path_;
  bool pending_repeated_ = false;
  std::string error_;
};

}  // namespace

std::expected<StrictJson, std::string> parse_strict_json(std::string_view text, std::size_t max_depth) {
  // The reader takes a NUL byte for the end of input and would accept whatever follows it.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(fmt::format("NUL byte at offset {}", nul));
  }
  StrictJson out;
  StrictSax sax(out, max_depth);
  bool ok = false;
  try {
    // The final true demands that the input end after one value, so "{} x" is refused.
    ok = ojson::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    // A stop caused by the depth limit raises no parse error in the reader; its message comes from
    // open().
    return std::unexpected(sax.error().empty() ? std::string("malformed JSON") : sax.error());
  }
  return out;
}

}  // namespace zelk::core
