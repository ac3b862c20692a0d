/*
 * Converts the sync messages to and from JSON text. Reading starts with parse_document, which
 * yields one strictly checked object; a Fields view over it fetches members by name and type, and
 * read_row and read_conflict open further views for nested elements. The first error ends a read
 * and travels up as a text naming the member and its place, so no half-filled message is returned.
 * Members that no reader asks for are ignored. Writing builds an ordered document, so keys come
 * out in the order they are set.
 */
#include "cloud_sync/wire.hpp"

#include <limits>

#include <fmt/format.h>

#include "cloud_sync/service_json.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using ojson = nlohmann::ordered_json;
// The value read, or the error text that is handed up unchanged to the public readers.
template <class T>
using Read = std::expected<T, std::string>;

// The members of one JSON object, read by name. `where` names the object in
// error texts ("rows/2"); empty for the document itself.
class Fields {
 public:
  Fields(const ojson& object, std::string where) : object_(object), where_(std::move(where)) {}

  // With `where` "rows/2", key "id" and "missing field" this gives "missing field `id` at rows/2";
  // for the document itself the place is left out.
  std::string fault(std::string_view key, std::string_view what) const {
    if (where_.empty()) return fmt::format("{} `{}`", what, key);
    return fmt::format("{} `{}` at {}", what, key, where_);
  }

  // A null pointer means the key is missing. A JSON null comes back as a value, so the optional
  // readers test for both.
  const ojson* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // Asks only for presence: a JSON null passes here and is refused by the typed readers built on
  // it.
  Read<const ojson*> required(std::string_view key) const {
    const ojson* v = find(key);
    if (!v) return std::unexpected(fault(key, "missing field"));
    return v;
  }

  Read<std::string> text(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    return as_text(key, **v);
  }

  // Missing or null: absent.
  Read<std::optional<std::string>> opt_text(std::string_view key) const {
    const ojson* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    auto t = as_text(key, *v);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
  }

  Read<int64_t> i64(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    return as_i64(key, **v);
  }

  // Missing and null both read as none, but a value of a wrong type is still an error.
  Read<std::optional<int64_t>> opt_i64(std::string_view key) const {
    const ojson* v = find(key);
    if (!v || v->is_null()) return std::optional<int64_t>();
    auto n = as_i64(key, *v);
    if (!n) return std::unexpected(n.error());
    return std::optional<int64_t>(*n);
  }

  Read<uint32_t> u32(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    const ojson& n = **v;
    if (n.is_number_unsigned()) {
      const auto u = n.get<uint64_t>();
      if (u <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(u);
      return std::unexpected(fault(key, "value out of the unsigned 32-bit range for"));
    }
    // In nlohmann is_number_integer also holds for unsigned values, so this test must follow the
    // one above; -1 ends up here.
    if (n.is_number_integer()) return std::unexpected(fault(key, "negative value for"));
    if (n.is_number_float()) return std::unexpected(fault(key, "expected an integer without fraction or exponent for"));
    return std::unexpected(fault(key, "expected an unsigned integer for"));
  }

  Read<bool> boolean(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_boolean()) return std::unexpected(fault(key, "expected true or false for"));
    return (*v)->get<bool>();
  }

  Read<const ojson*> array(std::string_view key) const {
    auto v = required(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_array()) return std::unexpected(fault(key, "expected an array for"));
    return *v;
  }

  // Builds the place of an array element: "rows" and 2 give "rows/2" in the document, or
  // "a/rows/2" inside an object at "a".
  std::string child(std::string_view key, size_t index) const {
    return where_.empty() ? fmt::format("{}/{}", key, index) : fmt::format("{}/{}/{}", where_, key, index);
  }

 private:
  Read<std::string> as_text(std::string_view key, const ojson& v) const {
    if (!v.is_string()) return std::unexpected(fault(key, "expected a string for"));
    return v.get<std::string>();
  }
  Read<int64_t> as_i64(std::string_view key, const ojson& v) const {
    if (v.is_number_unsigned()) {
      const auto u = v.get<uint64_t>();
      // Compared before the cast: 9223372036854775807 passes, while 9223372036854775808 is refused
      // instead of turning negative.
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::unexpected(fault(key, "value out of the signed 64-bit range for"));
      }
      return static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    // Integers beyond 64 bits arrive as floating point: out of range, not a fraction.
    if (v.is_number_float()) return std::unexpected(fault(key, "expected an integer without fraction or exponent for"));
    return std::unexpected(fault(key, "expected an integer for"));
  }

  // Held by reference, and the pointers from find, required and array point into it, so the parsed
  // document must outlive both the view and those pointers.
  const ojson& object_;
  std::string where_;
};

// The public readers all enter here, so the top-level Fields is built on an object without a check
// of its own.
Read<ojson> parse_document(std::string_view text) { return read_service_object(text); }

// Members are checked in the order written, so the first bad one decides the error. The payload
// only has to be present; its shape is not checked here, and the reconciler treats one that is not
// an object as having no members.
Read<SyncRow> read_row(const ojson& v, const std::string& where) {
  if (!v.is_object()) return std::unexpected(fmt::format("expected an object at {}", where));
  Fields f(v, where);
  SyncRow row;
  auto table = f.text("table");
  if (!table) return std::unexpected(table.error());
  auto id = f.text("id");
  if (!id) return std::unexpected(id.error());
  auto payload = f.required("payload");
  if (!payload) return std::unexpected(payload.error());
  auto clock = f.i64("lamport_clock");
  if (!clock) return std::unexpected(clock.error());
  auto device = f.text("device_id");
  if (!device) return std::unexpected(device.error());
  auto deleted = f.opt_i64("deleted_at");
  if (!deleted) return std::unexpected(deleted.error());
  row.table = std::move(*table);
  row.id = std::move(*id);
  // A copy, because the row outlives the document that the pointer leads into.
  row.payload = **payload;
  row.lamport_clock = *clock;
  row.device_id = std::move(*device);
  row.deleted_at = *deleted;
  return row;
}

// One bad row fails the whole list: with a fault in rows/2, the two rows already read are dropped.
// An empty array gives an empty list.
Read<std::vector<SyncRow>> read_rows(const Fields& f, std::string_view key) {
  auto rows = f.array(key);
  if (!rows) return std::unexpected(rows.error());
  std::vector<SyncRow> out;
  out.reserve((*rows)->size());
  for (size_t i = 0; i < (*rows)->size(); ++i) {
    auto row = read_row((**rows)[i], f.child(key, i));
    if (!row) return std::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

Read<SyncConflict> read_conflict(const ojson& v, const std::string& where) {
  if (!v.is_object()) return std::unexpected(fmt::format("expected an object at {}", where));
  Fields f(v, where);
  SyncConflict c;
  auto table = f.text("table");
  if (!table) return std::unexpected(table.error());
  c.table = std::move(*table);
  // Each key is paired with the address of its member in `c`, so a text lands in its own slot and
  // a missing or null one leaves that slot empty.
  for (auto [key, slot] : {std::pair{"id", &c.id}, std::pair{"row_id", &c.row_id}, std::pair{"error", &c.error},
                           std::pair{"rejected", &c.rejected}}) {
    auto t = f.opt_text(key);
    if (!t) return std::unexpected(t.error());
    *slot = std::move(*t);
  }
  // Kept as raw JSON of whatever type was sent; null counts as absent.
  if (const ojson* w = f.find("winner"); w && !w->is_null()) c.winner = *w;
  return c;
}

}  // namespace

std::expected<std::string, std::string> write_push_request(const SyncPushRequest& request) {
  ojson rows = ojson::array();
  for (const auto& r : request.rows) {
    ojson row = ojson::object();
    row["table"] = r.table;
    row["id"] = r.id;
    row["payload"] = r.payload;
    row["lamport_clock"] = r.lamport_clock;
    row["device_id"] = r.device_id;
    // Left out when there is none, which read_row takes as none again.
    if (r.deleted_at) row["deleted_at"] = *r.deleted_at;
    rows.push_back(std::move(row));
  }
  ojson doc = ojson::object();
  doc["project_id"] = request.project_id;
  doc["device_id"] = request.device_id;
  doc["lamport_clock"] = request.lamport_clock;
  doc["rows"] = std::move(rows);
  // dump throws when a string is not valid UTF-8; the catch turns that into an error text, so the
  // caller handles it like other failures.
  try {
    return doc.dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Reads the form write_push_request produces, under the same strict checks as a service answer.
// The "rows" key must be there even when the array is empty, and a negative clock passes, since
// i64 sets no lower bound.
std::expected<SyncPushRequest, std::string> read_push_request(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  Fields f(*doc, "");
  SyncPushRequest req;
  auto project = f.text("project_id");
  if (!project) return std::unexpected(project.error());
  auto device = f.text("device_id");
  if (!device) return std::unexpected(device.error());
  auto clock = f.i64("lamport_clock");
  if (!clock) return std::unexpected(clock.error());
  auto rows = read_rows(f, "rows");
  if (!rows) return std::unexpected(rows.error());
  req.project_id = std::move(*project);
  req.device_id = std::move(*device);
  req.lamport_clock = *clock;
  req.rows = std::move(*rows);
  return req;
}

std::expected<SyncPushResponse, std::string> read_push_response(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  Fields f(*doc, "");
  SyncPushResponse res;
  auto accepted = f.u32("accepted");
  if (!accepted) return std::unexpected(accepted.error());
  res.accepted = *accepted;
  // The list may be missing and then stays empty, but a null is refused: find returns it as a
  // value and array accepts nothing but an array.
  if (f.find("conflicts")) {
    auto list = f.array("conflicts");
    if (!list) return std::unexpected(list.error());
    for (size_t i = 0; i < (*list)->size(); ++i) {
      auto c = read_conflict((**list)[i], f.child("conflicts", i));
      if (!c) return std::unexpected(c.error());
      res.conflicts.push_back(std::move(*c));
    }
  }
  return res;
}

std::expected<SyncPullResponse, std::string> read_pull_response(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  Fields f(*doc, "");
  SyncPullResponse res;
  auto rows = read_rows(f, "rows");
  if (!rows) return std::unexpected(rows.error());
  auto cursor = f.opt_text("next_cursor");
  if (!cursor) return std::unexpected(cursor.error());
  // Must be a real true or false: a missing key, null or 1 fails the whole answer, whereas
  // next_cursor may be missing or null.
  auto more = f.boolean("has_more");
  if (!more) return std::unexpected(more.error());
  res.rows = std::move(*rows);
  res.next_cursor = std::move(*cursor);
  res.has_more = *more;
  return res;
}

}  // namespace zelk::desktop::cloud_sync
