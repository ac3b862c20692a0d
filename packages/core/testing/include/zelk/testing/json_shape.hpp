#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk::testing {

// What a JSON text is, found apart from the program's readers (fuzz targets check those
// against it): whether it is one JSON value (the text must hold no NUL, which the library's
// reader takes for the end), whether any object repeats a key, and how deep it nests.
struct JsonShape {
  bool json = false;
  bool nul = false;
  bool repeated_key = false;
  std::size_t depth = 0;
};

namespace detail {

class ShapeSax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ShapeSax(JsonShape& shape) : shape_(shape) {}
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) shape_.repeated_key = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool open(bool object) {
    keys_.emplace_back();
    (void)object;
    if (keys_.size() > shape_.depth) shape_.depth = keys_.size();
    return true;
  }
  bool close() {
    keys_.pop_back();
    return true;
  }
  JsonShape& shape_;
  std::vector<std::set<std::string>> keys_;
};

}  // namespace detail

inline JsonShape json_shape(std::string_view text) {
  JsonShape shape;
  shape.nul = text.find('\0') != std::string_view::npos;
  if (shape.nul) return shape;
  detail::ShapeSax sax(shape);
  try {
    shape.json = nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    shape.json = false;
  }
  return shape;
}

}  // namespace zelk::testing
