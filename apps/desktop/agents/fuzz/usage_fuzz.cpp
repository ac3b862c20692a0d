// The agents' usage readers over a tool's output. The first byte picks the reader ('c'
// Codex's JSON event lines, anything else Aider's token line). Codex's answer is checked
// against a model of the rule built apart from it (lines read as plain JSON after the
// NUL and repeated-key checks, sums in 128 bits held at the top); Aider's counts must be
// non-negative and written in the output. No count is ever negative.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agents/adapters.hpp"
#include "zelk/core/utf8.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

namespace agents = zelk::desktop::agents;
using zelk::testing::fuzz::check;
constexpr int64_t kTop = std::numeric_limits<int64_t>::max();

struct Model {
  bool any = false;
  std::optional<__int128> counts[4];
  std::optional<std::string> model;
};

// -1: out of range (the line is unreadable), 0: absent, 1: a count in `out`.
int count_of(const nlohmann::json& usage, const char* key, __int128& out) {
  if (!usage.is_object() || !usage.contains(key)) return 0;
  const auto& v = usage[key];
  if (v.is_number_unsigned()) {
    out = v.get<uint64_t>();
    return out > kTop ? -1 : 1;
  }
  if (v.is_number_integer()) {
    out = v.get<int64_t>();
    return out < 0 ? -1 : 1;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    return d < 0 || d >= 9223372036854775808.0 ? -1 : 0;
  }
  return 0;
}

Model codex_model(std::string_view output) {
  static constexpr const char* kKeys[4] = {"input_tokens", "output_tokens", "cached_tokens", "reasoning_tokens"};
  Model m;
  while (!output.empty()) {
    const auto nl = output.find('\n');
    const auto line = zelk::core::utf8::trim(output.substr(0, nl));
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    const auto shape = zelk::testing::json_shape(line);
    if (!shape.json || shape.repeated_key || shape.depth > 128) continue;
    const auto event = nlohmann::json::parse(line);
    if (!event.is_object() || event.value("type", nlohmann::json()) != "turn.completed" || !event.contains("usage")) {
      continue;
    }
    __int128 read[4] = {};
    int kind[4];
    bool unreadable = false;
    for (int i = 0; i < 4; ++i) {
      kind[i] = count_of(event["usage"], kKeys[i], read[i]);
      unreadable = unreadable || kind[i] < 0;
    }
    if (unreadable) continue;
    m.any = true;
    for (int i = 0; i < 4; ++i) {
      if (kind[i] != 1) continue;
      m.counts[i] = m.counts[i] ? *m.counts[i] + read[i] : read[i];
      if (*m.counts[i] > kTop) m.counts[i] = kTop;
    }
    if (event.contains("model") && event["model"].is_string()) m.model = event["model"].get<std::string>();
  }
  return m;
}

bool same(const std::optional<int64_t>& got, const std::optional<__int128>& want) {
  return got.has_value() == want.has_value() && (!got || static_cast<__int128>(*got) == *want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty() || input.size() > 64 * 1024) return 0;
  const char which = input.front();
  input.remove_prefix(1);
  if (which == 'c') {
    const auto got = agents::CodexCliAdapter().parse_usage(input);
    const Model want = codex_model(input);
    check(got.has_value() == want.any);
    if (!got) return 0;
    check(same(got->input_tokens, want.counts[0]) && same(got->output_tokens, want.counts[1]) &&
          same(got->cached_tokens, want.counts[2]) && same(got->reasoning_tokens, want.counts[3]));
    check(got->model == want.model);
    return 0;
  }
  const auto got = agents::AiderAdapter().parse_usage(input);
  if (!got) return 0;
  check(got->input_tokens && got->output_tokens && *got->input_tokens >= 0 && *got->output_tokens >= 0);
  check(input.find(std::to_string(*got->input_tokens)) != std::string_view::npos);
  check(input.find(std::to_string(*got->output_tokens)) != std::string_view::npos);
  check(!got->cached_tokens && !got->reasoning_tokens && !got->model);
  return 0;
}
