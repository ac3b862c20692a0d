#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ipc/arg_error.hpp"
#include "ipc/channel.hpp"
#include "zelk/core/provider.hpp"

namespace zelk::desktop {

class ArgValue;

// How a type is read from a JSON argument value. Specialise it, or give the type a
// `static std::expected<T, std::string> decode_arg(const ArgValue&)`. The error
// text is the reason of the argument error ("invalid type: ...", "missing field ...").
template <class T>
struct Decode {
  static std::expected<T, std::string> decode(const ArgValue& v) { return T::decode_arg(v); }
};

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_json(const nlohmann::ordered_json& v);

// "invalid type: {describe}, expected {expected}"
std::string invalid_type(const nlohmann::ordered_json& v, std::string_view expected);

// "unknown variant `x`, expected one of `a`, `b`" ("expected `a`", "expected `a` or `b`").
std::string unknown_variant(std::string_view got, std::span<const std::string_view> accepted);

class RecordReader;

// One JSON value inside an argument, with its place for error reporting.
class ArgValue {
 public:
  ArgValue(const nlohmann::ordered_json& v, std::string path, const std::set<std::string>* repeated)
      : v_(&v), path_(std::move(path)), repeated_(repeated) {}

  const nlohmann::ordered_json& json() const { return *v_; }
  const std::string& path() const { return path_; }
  bool is_null() const { return v_->is_null(); }

  template <class T>
  std::expected<T, std::string> as() const {
    return Decode<T>::decode(*this);
  }

  // A record read by its JSON keys (unknown keys ignored), or, when the value is a
  // JSON array, by position in `fields` order. `type_name` appears in errors.
  std::expected<RecordReader, std::string> record(std::string_view type_name,
                                                  std::initializer_list<std::string_view> fields) const;
  std::expected<RecordReader, std::string> record(std::string_view type_name,
                                                  std::span<const std::string_view> fields) const;

  // The variant index of a record tagged by `tag` (usually "kind"). Read the
  // variant's fields afterwards with record(); the tag member is ignored there.
  std::expected<std::size_t, std::string> tag(std::string_view tag_key,
                                              std::span<const std::string_view> variants) const;

  // A text that must be one of `accepted`; returns its index.
  std::expected<std::size_t, std::string> one_of(std::span<const std::string_view> accepted) const;

  // A unit variant in its wire form: the name as a JSON string, or an object whose
  // single member is the name with the value null. Returns its index in `names`.
  std::expected<std::size_t, std::string> unit_variant(std::span<const std::string_view> names) const;

  // True when the member `key` of this object was repeated in the source text.
  bool member_repeated(std::string_view key) const;

  ArgValue child(const nlohmann::ordered_json& v, std::string step) const {
    return ArgValue(v, path_ + step, repeated_);
  }

 private:
  const nlohmann::ordered_json* v_;
  std::string path_;
  const std::set<std::string>* repeated_;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Fields of one record. A missing field reads as none when its type is optional.
class RecordReader {
 public:
  RecordReader(ArgValue value, std::string type_name, std::vector<std::string> fields)
      : value_(std::move(value)), type_name_(std::move(type_name)), fields_(std::move(fields)) {}

  template <class T>
  std::expected<T, std::string> field(std::string_view name) const {
    auto v = locate(name);
    if (!v) return std::unexpected(v.error());
    if (!*v) {
      if constexpr (IsOptional<T>::value) {
        return T{};
      } else {
        return std::unexpected(missing_text(name));
      }
    } else {
      return (*v)->template as<T>();
    }
  }

  bool is_array_form() const { return value_.json().is_array(); }

 private:
  // nullopt: the field is absent; error: repeated or array too short.
  std::expected<std::optional<ArgValue>, std::string> locate(std::string_view name) const;
  std::string missing_text(std::string_view name) const;

  ArgValue value_;
  std::string type_name_;
  std::vector<std::string> fields_;
};

// Built-in decoders.
template <>
struct Decode<std::string> {
  static std::expected<std::string, std::string> decode(const ArgValue& v);
};
template <>
struct Decode<bool> {
  static std::expected<bool, std::string> decode(const ArgValue& v);
};
template <>
struct Decode<double> {
  static std::expected<double, std::string> decode(const ArgValue& v);
};
template <>
struct Decode<nlohmann::ordered_json> {
  static std::expected<nlohmann::ordered_json, std::string> decode(const ArgValue& v) { return v.json(); }
};
template <>
struct Decode<nlohmann::json> {
  static std::expected<nlohmann::json, std::string> decode(const ArgValue& v) { return nlohmann::json(v.json()); }
};
template <>
struct Decode<core::Provider> {
  static std::expected<core::Provider, std::string> decode(const ArgValue& v);
};

// "u8", "i64", ... as in the refusal texts.
template <std::integral T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    if constexpr (sizeof(T) == 2) return "i16";
    if constexpr (sizeof(T) == 4) return "i32";
    return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    if constexpr (sizeof(T) == 2) return "u16";
    if constexpr (sizeof(T) == 4) return "u32";
    return "u64";
  }
}

// Integer within the type's range; the refusal names the type.
std::expected<int64_t, std::string> decode_integer(const ArgValue& v, int64_t min, uint64_t max,
                                                   std::string_view type_name);
std::expected<uint64_t, std::string> decode_unsigned(const ArgValue& v, uint64_t max, std::string_view type_name);

template <std::integral T>
  requires(!std::is_same_v<T, bool>)
struct Decode<T> {
  static std::expected<T, std::string> decode(const ArgValue& v) {
    if constexpr (std::is_signed_v<T>) {
      auto r = decode_integer(v, std::numeric_limits<T>::min(), static_cast<uint64_t>(std::numeric_limits<T>::max()),
                              integer_type_name<T>());
      if (!r) return std::unexpected(r.error());
      return static_cast<T>(*r);
    } else {
      auto r = decode_unsigned(v, std::numeric_limits<T>::max(), integer_type_name<T>());
      if (!r) return std::unexpected(r.error());
      return static_cast<T>(*r);
    }
  }
};

// Null reads as none.
template <class T>
struct Decode<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> decode(const ArgValue& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = v.as<T>();
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static std::expected<std::vector<T>, std::string> decode(const ArgValue& v) {
    if (!v.json().is_array()) return std::unexpected(invalid_type(v.json(), "a sequence"));
    std::vector<T> out;
    out.reserve(v.json().size());
    std::size_t i = 0;
    for (const auto& item : v.json()) {
      auto r = v.child(item, fmt::format("/{}", i++)).template as<T>();
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
};

// The named arguments of one call, read from the invoke's JSON object.
class Args {
 public:
  // `object` must be a JSON object (callers turn an absent args member into {}).
  Args(std::string command, const nlohmann::ordered_json& object, const std::set<std::string>& repeated,
       ChannelFactory* channels, std::stop_token stop = {})
      : command_(std::move(command)), object_(&object), repeated_(&repeated), channels_(channels),
        stop_(std::move(stop)) {}

  const std::string& command() const { return command_; }
  // Requested once nobody waits for the answer any more (the page that asked is gone).
  const std::stop_token& stop_token() const { return stop_; }
  bool has(std::string_view key) const;

  // Required unless T is std::optional (absent or null read as none).
  template <class T>
  std::expected<T, ArgError> get(std::string_view key) const {
    if (repeated_->contains(json_pointer(key))) return std::unexpected(refuse(key, repeated_text(key)));
    auto it = object_->find(std::string(key));
    if (it == object_->end()) {
      if constexpr (IsOptional<T>::value) {
        return T{};
      } else {
        return std::unexpected(ArgError::missing(command_, std::string(key)));
      }
    } else {
      auto r = ArgValue(*it, json_pointer(key), repeated_).template as<T>();
      if (!r) return std::unexpected(refuse(key, std::move(r.error())));
      return std::move(*r);
    }
  }

  // A channel argument, as a handle made by the host's factory.
  std::expected<std::shared_ptr<ChannelHandle>, ArgError> channel(std::string_view key) const;

  ArgError refuse(std::string_view key, std::string reason) const {
    return ArgError{command_, std::string(key), std::move(reason)};
  }

 private:
  static std::string json_pointer(std::string_view key);
  static std::string repeated_text(std::string_view key);

  std::string command_;
  const nlohmann::ordered_json* object_;
  const std::set<std::string>* repeated_;
  ChannelFactory* channels_;
  std::stop_token stop_;
};

}  // namespace zelk::desktop
