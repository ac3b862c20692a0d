/*
 * Turns a tool call's JSON arguments into typed parameter structs and describes the same records
 * as JSON Schema. parse_params lets read_record check the value against a record's field table and
 * collect one pointer per field, then build moves the values through those pointers into the
 * struct. The tables at the end drive both the checks and the schema. A field's place in its table
 * is also its position in array-form arguments and its index in build, so table and build must
 * change together.
 */
#include "tools/params.hpp"

#include <fmt/format.h>

#include <limits>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;
// One pointer per field into the arguments (null: not given); nothing is copied.
using Values = std::vector<json*>;

std::string type_error(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}

// Checks one value against its field; null for an optional field counts as absent.
std::expected<json*, std::string> read_field(const FieldSpec& f, json& v) {
  // Null means absent only for the Opt types. Bool and the lists refuse it even where the field
  // may be left out: a missing `glob` gives false, while `"glob": null` is a type error.
  switch (f.type) {
    case FieldType::String:
      if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
      return &v;
    case FieldType::OptString:
      if (v.is_null()) return nullptr;
      if (!v.is_string()) return std::unexpected(type_error(v, "a string"));
      return &v;
    case FieldType::OptU32:
      if (v.is_null()) return nullptr;
      // The range runs from 0 to 4294967295. -1 and 4294967296 are integers out of range and get
      // "invalid value"; 5.0 is held as a floating point number and gets "invalid type".
      if (v.is_number_integer()) {
        // Signed and unsigned integers alike: the value decides.
        bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                                           : v.get<int64_t>() >= 0 && v.get<int64_t>() <= std::numeric_limits<uint32_t>::max();
        if (!fits) return std::unexpected(fmt::format("invalid value: {}, expected u32", describe_json(v)));
        return &v;
      }
      return std::unexpected(type_error(v, "u32"));
    case FieldType::Bool:
      if (!v.is_boolean()) return std::unexpected(type_error(v, "a boolean"));
      return &v;
    case FieldType::StringList: {
      if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
      for (const auto& e : v)
        if (!e.is_string()) return std::unexpected(type_error(e, "a string"));
      return &v;
    }
    // Only checks the items: the pointers each read_record call returns are dropped, since a field
    // hands back a single pointer. build<DeclareResourcesParams> reads the items again.
    case FieldType::ItemList: {
      if (!v.is_array()) return std::unexpected(type_error(v, "a sequence"));
      for (auto& e : v) {
        auto item = read_record(DeclareResourceItem::spec(), e);
        if (!item) return std::unexpected(item.error());
      }
      return &v;
    }
    case FieldType::OptJson:
      if (v.is_null()) return nullptr;
      return &v;
  }
  // Every enumerator returns above, so only a value outside the enum gets here.
  return nullptr;
}

// Moves the text out of the arguments, so each pointer may be consumed only once. get_ref throws
// on a wrong type, which read_field has already ruled out.
std::string str(json* v) { return v ? std::move(v->get_ref<std::string&>()) : std::string(); }
std::optional<std::string> opt_str(json* v) {
  if (!v) return std::nullopt;
  return std::move(v->get_ref<std::string&>());
}
// read_field has limited the value to the u32 range, so neither the unsigned read nor the cast can
// change it.
std::optional<uint32_t> opt_u32(json* v) {
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(v->get<uint64_t>());
}
bool flag(json* v) { return v && v->get<bool>(); }
std::vector<std::string> str_list(json* v) {
  std::vector<std::string> out;
  if (!v) return out;
  out.reserve(v->size());
  for (auto& e : *v) out.push_back(std::move(e.get_ref<std::string&>()));
  return out;
}

// Each specialization fills its struct by position: v[i] belongs to the i-th field of the record's
// table, and the initializers follow the member order. Swapping two string indexes would still
// compile and would silently exchange the values.
template <class T>
T build(Values& v);

template <>
GetTaskParams build(Values& v) {
  return {str(v[0])};
}
template <>
UpdateTaskStatusParams build(Values& v) {
  return {str(v[0]), str(v[1])};
}
template <>
LogDecisionParams build(Values& v) {
  return {str(v[0]), opt_str(v[1]), str(v[2]), str(v[3]), opt_str(v[4]), str_list(v[5])};
}
template <>
GetProjectContextParams build(Values& v) {
  return {str(v[0]), opt_u32(v[1])};
}
template <>
SearchDecisionsParams build(Values& v) {
  return {str(v[0]), str(v[1]), opt_u32(v[2])};
}
template <>
ListActiveTasksParams build(Values& v) {
  return {str(v[0])};
}
template <>
RequestHumanReviewParams build(Values& v) {
  std::optional<json> context;
  // A JSON null does not arrive here, because read_field reports it as absent; `context` then
  // stays without a value.
  if (v[2]) context = std::move(*v[2]);
  return {str(v[0]), str(v[1]), std::move(context)};
}
template <>
DeclareResourceItem build(Values& v) {
  return {str(v[0]), str(v[1]), flag(v[2]), flag(v[3])};
}
template <>
DeclareResourcesParams build(Values& v) {
  DeclareResourcesParams p{str(v[0]), {}};
  // v[1] needs no null test: `resources` is required, and read_record fails when it is missing in
  // either form.
  p.resources.reserve(v[1]->size());
  for (auto& item : *v[1]) {
    auto fields = read_record(DeclareResourceItem::spec(), item);  // checked already: cannot fail
    p.resources.push_back(build<DeclareResourceItem>(*fields));
  }
  return p;
}
template <>
PredictConflictsParams build(Values& v) {
  return {str(v[0])};
}
template <>
ReportCostParams build(Values& v) {
  return {opt_str(v[0]), opt_str(v[1]), opt_str(v[2])};
}
template <>
GenerateComplianceReportParams build(Values& v) {
  return {str(v[0]), opt_str(v[1])};
}

// Mirrors read_field: "null" is listed only for the types that accept it, and the empty schema of
// OptJson admits any value. The item list calls back into input_schema, which ends there because
// DeclareResourceItem has no list of items itself.
json field_schema(const FieldSpec& f) {
  switch (f.type) {
    case FieldType::String: return {{"type", "string"}};
    case FieldType::OptString: return {{"type", json::array({"string", "null"})}};
    case FieldType::OptU32:
      return {{"type", json::array({"integer", "null"})}, {"minimum", 0}, {"maximum", 4294967295u}};
    case FieldType::Bool: return {{"type", "boolean"}};
    case FieldType::StringList: return {{"type", "array"}, {"items", {{"type", "string"}}}};
    case FieldType::ItemList: return {{"type", "array"}, {"items", input_schema(DeclareResourceItem::spec())}};
    case FieldType::OptJson: return json::object();
  }
  return json::object();
}

}  // namespace

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    // dump() keeps the fraction, so 5.0 is shown as `5.0` and can be told from the integer 5.
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string: {
      // A wrong-typed text of megabytes is not echoed whole: 256 bytes, cut at a character.
      constexpr size_t kShown = 256;
      std::string_view text = v.get_ref<const std::string&>();
      bool cut = text.size() > kShown;
      if (cut) {
        // Index 256 exists because the text is longer than that. Bytes of the form 10xxxxxx
        // continue a UTF-8 character, so the cut moves back to the byte that starts it: with 255
        // letters and then a two-byte character, index 256 is a continuation byte and the cut
        // falls at 255.
        size_t end = kShown;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
      }
      std::string out = "string \"";
      // Escaping comes after the cut, so the output can be longer than 256 bytes. Only quotes and
      // backslashes are escaped.
      for (char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      return out + (cut ? "\u2026\"" : "\"");
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unknown";
  }
}

// Objects are matched by key and unknown keys are ignored; arrays are matched by position and
// surplus elements are refused. The pointers aim into `value`, which must outlive them and keep
// its structure until they have been used.
std::expected<std::vector<json*>, std::string> read_record(const RecordSpec& spec, json& value) {
  const size_t n = spec.fields.size();
  Values out(n, nullptr);
  if (value.is_object()) {
    // Entries in ascending key order, as the object model keeps them.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (size_t i = 0; i < n; ++i) {
        if (it.key() != spec.fields[i].key) continue;
        auto r = read_field(spec.fields[i], it.value());
        if (!r) return std::unexpected(r.error());
        out[i] = *r;
      }
    }
    for (size_t i = 0; i < n; ++i) {
      // Runs after all entries have been read, so a type error is reported before a missing field.
      if (spec.fields[i].required && !out[i]) return std::unexpected(fmt::format("missing field `{}`", spec.fields[i].key));
    }
    return out;
  }
  if (value.is_array()) {
    for (size_t i = 0; i < n; ++i) {
      if (i >= value.size()) {
        // The array may stop only where every remaining field allows it. For LogDecisionParams
        // five elements pass, but four fail at `rationale`: it is optional, yet its place must be
        // filled, if only with null.
        if (!spec.fields[i].may_end_before)
          return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} {}", value.size(), spec.name,
                                             n, n == 1 ? "element" : "elements"));
        continue;
      }
      auto r = read_field(spec.fields[i], value[i]);
      if (!r) return std::unexpected(r.error());
      out[i] = *r;
    }
    // Checked last, so a type error among the first n elements is reported instead of the surplus.
    if (value.size() > n)
      return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    return out;
  }
  return std::unexpected(type_error(value, fmt::format("struct {}", spec.name)));
}

// `arguments` is taken by value because the pointers in `rec` aim into it and build moves texts
// out of it; it lives until the struct is complete.
template <class T>
std::expected<T, Error> parse_params(json arguments) {
  auto rec = read_record(T::spec(), arguments);
  if (!rec) return std::unexpected(Error{"invalid params: " + rec.error(), ErrorKind::InvalidParams, {}});
  return build<T>(*rec);
}

// Only `required` reaches the schema; may_end_before concerns the array form, which the schema
// does not describe.
json input_schema(const RecordSpec& spec) {
  json props = json::object();
  json required = json::array();
  for (const auto& f : spec.fields) {
    props[f.key] = field_schema(f);
    if (f.required) required.push_back(f.key);
  }
  return {{"type", "object"}, {"properties", std::move(props)}, {"required", std::move(required)}};
}

// #T makes the struct's name the one shown in messages. The static table is built on first use.
// The explicit instantiation is needed because the body of parse_params is visible only in this
// file; it must come after the build specializations it uses.
#define ZELK_RECORD(T, ...)                       \
  const RecordSpec& T::spec() {                   \
    static const RecordSpec s{#T, {__VA_ARGS__}}; \
    return s;                                     \
  }                                               \
  template std::expected<T, Error> parse_params<T>(json);

using FT = FieldType;
// Each entry gives key, type, required and may_end_before. A new record needs an entry here and a
// build specialization.
ZELK_RECORD(GetTaskParams, {"task_id", FT::String, true, false})
ZELK_RECORD(UpdateTaskStatusParams, {"task_id", FT::String, true, false}, {"status", FT::String, true, false})
ZELK_RECORD(LogDecisionParams, {"project_id", FT::String, true, false}, {"task_id", FT::OptString, false, false},
            {"kind", FT::String, true, false}, {"summary", FT::String, true, false},
            {"rationale", FT::OptString, false, false}, {"files_referenced", FT::StringList, false, true})
ZELK_RECORD(GetProjectContextParams, {"project_id", FT::String, true, false}, {"squad_limit", FT::OptU32, false, false})
ZELK_RECORD(SearchDecisionsParams, {"project_id", FT::String, true, false}, {"query", FT::String, true, false},
            {"k", FT::OptU32, false, false})
ZELK_RECORD(ListActiveTasksParams, {"squad_id", FT::String, true, false})
ZELK_RECORD(RequestHumanReviewParams, {"task_id", FT::String, true, false}, {"reason", FT::String, true, false},
            {"context", FT::OptJson, false, true})
ZELK_RECORD(DeclareResourceItem, {"path", FT::String, true, false}, {"intent", FT::String, true, false},
            {"glob", FT::Bool, false, true}, {"exclusive", FT::Bool, false, true})
ZELK_RECORD(DeclareResourcesParams, {"task_id", FT::String, true, false}, {"resources", FT::ItemList, true, false})
ZELK_RECORD(PredictConflictsParams, {"squad_id", FT::String, true, false})
ZELK_RECORD(ReportCostParams, {"task_id", FT::OptString, false, false}, {"squad_id", FT::OptString, false, false},
            {"feature_tag", FT::OptString, false, true})
ZELK_RECORD(GenerateComplianceReportParams, {"project_id", FT::String, true, false},
            {"period", FT::OptString, false, false})
#undef ZELK_RECORD

}  // namespace zelk::mcp
