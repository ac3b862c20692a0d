#include "ipc/args.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ipc/strict_json.hpp"

namespace zelk::desktop {

using ojson = nlohmann::ordered_json;

ArgError ArgError::missing(std::string command, std::string key) {
  std::string reason = fmt::format("command {} missing required key {}", command, key);
  return ArgError{std::move(command), std::move(key), std::move(reason)};
}

std::string ArgError::text() const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string describe_json(const ojson& v) {
  switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case ojson::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case ojson::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case ojson::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case ojson::value_t::string: return fmt::format("string {}", v.dump());
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    case ojson::value_t::binary: return "bytes";
    case ojson::value_t::discarded: return "nothing";
  }
  return "value";
}

std::string invalid_type(const ojson& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

std::string unknown_variant(std::string_view got, std::span<const std::string_view> accepted) {
  std::string list;
  if (accepted.empty()) {
    list = "there are no variants";
  } else if (accepted.size() == 1) {
    list = fmt::format("`{}`", accepted[0]);
  } else if (accepted.size() == 2) {
    list = fmt::format("`{}` or `{}`", accepted[0], accepted[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      if (i) list += ", ";
      list += fmt::format("`{}`", accepted[i]);
    }
  }
  if (accepted.empty()) return fmt::format("unknown variant `{}`, {}", got, list);
  return fmt::format("unknown variant `{}`, expected {}", got, list);
}

std::expected<RecordReader, std::string> ArgValue::record(std::string_view type_name,
                                                          std::initializer_list<std::string_view> fields) const {
  return record(type_name, std::span<const std::string_view>(fields.begin(), fields.size()));
}

std::expected<RecordReader, std::string> ArgValue::record(std::string_view type_name,
                                                          std::span<const std::string_view> fields) const {
  const std::string expected = fmt::format("struct {}", type_name);
  if (!v_->is_object() && !v_->is_array()) return std::unexpected(invalid_type(*v_, expected));
  std::vector<std::string> names(fields.begin(), fields.end());
  if (v_->is_array() && v_->size() > names.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v_->size()));
  }
  return RecordReader(*this, std::string(type_name), std::move(names));
}

std::expected<std::size_t, std::string> ArgValue::tag(std::string_view tag_key,
                                                      std::span<const std::string_view> variants) const {
  if (!v_->is_object()) return std::unexpected(invalid_type(*v_, "internally tagged enum"));
  if (member_repeated(tag_key)) return std::unexpected(fmt::format("duplicate field `{}`", tag_key));
  auto it = v_->find(std::string(tag_key));
  if (it == v_->end()) return std::unexpected(fmt::format("missing field `{}`", tag_key));
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "variant identifier"));
  const auto& text = it->get_ref<const std::string&>();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i] == text) return i;
  }
  return std::unexpected(unknown_variant(text, variants));
}

std::expected<std::size_t, std::string> ArgValue::one_of(std::span<const std::string_view> accepted) const {
  if (!v_->is_string()) return std::unexpected(invalid_type(*v_, "variant identifier"));
  const auto& text = v_->get_ref<const std::string&>();
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (accepted[i] == text) return i;
  }
  return std::unexpected(unknown_variant(text, accepted));
}

std::expected<std::size_t, std::string> ArgValue::unit_variant(std::span<const std::string_view> names) const {
  if (v_->is_string()) return one_of(names);
  if (!v_->is_object()) return std::unexpected(invalid_type(*v_, "string or map"));
  if (v_->size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
  // A named iterator into the object itself: what items() hands out dies with its statement.
  const auto member = v_->begin();
  const std::string& key = member.key();
  if (member_repeated(key)) return std::unexpected(fmt::format("duplicate field `{}`", key));
  const auto found = std::ranges::find(names, key);
  if (found == names.end()) return std::unexpected(unknown_variant(key, names));
  if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit variant"));
  return static_cast<std::size_t>(found - names.begin());
}

bool ArgValue::member_repeated(std::string_view key) const {
  return repeated_ && repeated_->contains(path_ + json_pointer_step(key));
}

std::expected<std::optional<ArgValue>, std::string> RecordReader::locate(std::string_view name) const {
  const ojson& j = value_.json();
  if (j.is_object()) {
    if (value_.member_repeated(name)) return std::unexpected(fmt::format("duplicate field `{}`", name));
    auto it = j.find(std::string(name));
    if (it == j.end()) return std::optional<ArgValue>{};
    return std::optional<ArgValue>(value_.child(*it, json_pointer_step(name)));
  }
  std::size_t index = 0;
  while (index < fields_.size() && fields_[index] != name) ++index;
  if (index >= fields_.size()) return std::optional<ArgValue>{};
  if (index >= j.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", j.size(),
                                       type_name_, fields_.size()));
  }
  return std::optional<ArgValue>(value_.child(j[index], "/" + std::to_string(index)));
}

std::string RecordReader::missing_text(std::string_view name) const {
  return fmt::format("missing field `{}`", name);
}

std::expected<std::string, std::string> Decode<std::string>::decode(const ArgValue& v) {
  if (!v.json().is_string()) return std::unexpected(invalid_type(v.json(), "a string"));
  return v.json().get<std::string>();
}

std::expected<bool, std::string> Decode<bool>::decode(const ArgValue& v) {
  if (!v.json().is_boolean()) return std::unexpected(invalid_type(v.json(), "a boolean"));
  return v.json().get<bool>();
}

std::expected<double, std::string> Decode<double>::decode(const ArgValue& v) {
  if (!v.json().is_number()) return std::unexpected(invalid_type(v.json(), "f64"));
  return v.json().get<double>();
}

std::expected<core::Provider, std::string> Decode<core::Provider>::decode(const ArgValue& v) {
  static constexpr std::string_view kNames[] = {"claude_code", "codex_cli", "cursor_cli", "aider",
                                                "cline",       "open_code", "ollama"};
  auto i = v.one_of(kNames);
  if (!i) return std::unexpected(i.error());
  return core::kAllProviders[*i];
}

std::expected<int64_t, std::string> decode_integer(const ArgValue& v, int64_t min, uint64_t max,
                                                   std::string_view type_name) {
  const ojson& j = v.json();
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, type_name));
    return static_cast<int64_t>(u);
  }
  if (j.is_number_integer()) {
    const auto s = j.get<int64_t>();
    if (s < min || (s >= 0 && static_cast<uint64_t>(s) > max)) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name));
    }
    return s;
  }
  return std::unexpected(invalid_type(j, type_name));
}

std::expected<uint64_t, std::string> decode_unsigned(const ArgValue& v, uint64_t max, std::string_view type_name) {
  const ojson& j = v.json();
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > max) return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, type_name));
    return u;
  }
  if (j.is_number_integer()) {
    const auto s = j.get<int64_t>();
    if (s < 0 || static_cast<uint64_t>(s) > max) {
      return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", s, type_name));
    }
    return static_cast<uint64_t>(s);
  }
  return std::unexpected(invalid_type(j, type_name));
}

bool Args::has(std::string_view key) const { return object_->contains(std::string(key)); }

std::string Args::json_pointer(std::string_view key) { return json_pointer_step(key); }

std::string Args::repeated_text(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::expected<std::shared_ptr<ChannelHandle>, ArgError> Args::channel(std::string_view key) const {
  if (repeated_->contains(json_pointer(key))) return std::unexpected(refuse(key, repeated_text(key)));
  auto it = object_->find(std::string(key));
  if (it == object_->end()) return std::unexpected(ArgError::missing(command_, std::string(key)));
  if (!channels_) return std::unexpected(refuse(key, "channels are not available to this caller"));
  auto made = channels_->make_channel(*it);
  if (!made) return std::unexpected(refuse(key, std::move(made.error())));
  return std::move(*made);
}

}  // namespace zelk::desktop
