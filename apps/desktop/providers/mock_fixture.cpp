#include "providers/mock_fixture.hpp"

#include <array>
#include <limits>
#include <set>

#include "ipc/strict_json.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::providers {

namespace {

using Json = nlohmann::ordered_json;

// A record's fields in declaration order, read from an object (by key) or an
// array (by position, exactly as many as there are fields).
class Fields {
 public:
  template <size_t N>
  static std::optional<Fields> of(const Json& j, const std::string& ptr, const std::set<std::string>& repeated,
                                  const std::array<const char*, N>& names) {
    Fields f;
    if (j.is_object()) {
      for (const char* name : names) {
        const std::string member = ptr + json_pointer_step(name);
        auto it = j.find(name);
        if (it == j.end() || repeated.contains(member)) return std::nullopt;
        f.values_.push_back({&*it, member});
      }
    } else if (j.is_array() && j.size() == N) {
      for (size_t i = 0; i < N; ++i) f.values_.push_back({&j[i], ptr + json_pointer_step(std::to_string(i))});
    } else {
      return std::nullopt;
    }
    return f;
  }
  const Json& value(size_t i) const { return *values_[i].first; }
  const std::string& ptr(size_t i) const { return values_[i].second; }

 private:
  std::vector<std::pair<const Json*, std::string>> values_;
};

std::optional<int64_t> as_i64(const Json& j) {
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  return std::nullopt;
}

std::optional<MockCost> read_cost(const Json& j, const std::string& ptr, const std::set<std::string>& rep) {
  static constexpr std::array<const char*, 4> kNames = {"tokens_in", "tokens_out", "cost_usd_cents", "duration_ms"};
  auto f = Fields::of(j, ptr, rep, kNames);
  if (!f) return std::nullopt;
  std::array<int64_t, 4> v{};
  for (size_t i = 0; i < v.size(); ++i) {
    auto n = as_i64(f->value(i));
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return MockCost{v[0], v[1], v[2], v[3]};
}

std::optional<MockTask> read_task(const Json& j, const std::string& ptr, const std::set<std::string>& rep) {
  static constexpr std::array<const char*, 5> kNames = {"prompt_match", "stream_chunks", "diff", "cost",
                                                        "conflict_prediction"};
  auto f = Fields::of(j, ptr, rep, kNames);
  if (!f) return std::nullopt;
  if (!f->value(0).is_string() || !f->value(1).is_array() || !f->value(2).is_string()) return std::nullopt;
  auto cost = read_cost(f->value(3), f->ptr(3), rep);
  if (!cost) return std::nullopt;
  MockTask t;
  t.prompt_match = f->value(0).get<std::string>();
  for (const auto& chunk : f->value(1)) t.stream_chunks.push_back(chunk);
  t.diff = f->value(2).get<std::string>();
  t.cost = *cost;
  t.conflict_prediction = f->value(4);
  return t;
}

}  // namespace

MockResponseFile default_mock_fixture() {
  MockTask t;
  t.prompt_match = ".*";
  t.conflict_prediction = Json::object();
  t.cost = MockCost{1500, 900, 4, 28000};
  return MockResponseFile{"next-app", {t}};
}

std::optional<MockResponseFile> parse_mock_fixture(std::string_view text) {
  if (!core::utf8::is_valid(text)) return std::nullopt;
  auto doc = parse_strict_json(text);
  if (!doc) return std::nullopt;
  static constexpr std::array<const char*, 2> kNames = {"project_slug", "tasks"};
  auto f = Fields::of(doc->value, "", doc->repeated, kNames);
  if (!f || !f->value(0).is_string() || !f->value(1).is_array()) return std::nullopt;
  MockResponseFile file;
  file.project_slug = f->value(0).get<std::string>();
  const Json& tasks = f->value(1);
  for (size_t i = 0; i < tasks.size(); ++i) {
    auto t = read_task(tasks[i], f->ptr(1) + json_pointer_step(std::to_string(i)), doc->repeated);
    if (!t) return std::nullopt;
    file.tasks.push_back(std::move(*t));
  }
  return file;
}

}  // namespace zelk::desktop::providers
