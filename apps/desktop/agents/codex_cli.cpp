/*
 * Runs Codex with JSON output and adds up the token usage found there. The output is taken line by
 * line, and lines that are not a turn.completed object with a usage entry are skipped, so stray
 * text does no harm. The counters are summed over the events, while the model is simply the last
 * one named.
 */
#include <limits>

#include <nlohmann/json.hpp>

#include "agents/adapters.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::agents {

namespace {


std::optional<int64_t> counter(const nlohmann::json& usage, const char* key) {
  if (!usage.is_object()) return std::nullopt;
  auto it = usage.find(key);
  if (it == usage.end()) return std::nullopt;
  // Must come before the signed test, which is also true for unsigned numbers:
  // 18446744073709551615 would otherwise turn into -1 instead of being dropped.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  return std::nullopt;
}

void merge(std::optional<int64_t>& into, std::optional<int64_t> add) {
  // A missing counter leaves the sum alone, so a field that no event reported stays empty and does
  // not become 0.
  if (!add) return;
  // Wrapping sum: counters come from an outside tool and must not trap.
  into = into ? static_cast<int64_t>(static_cast<uint64_t>(*into) + static_cast<uint64_t>(*add)) : *add;
}

}  // namespace

std::vector<std::string> CodexCliAdapter::build_args(std::string_view) const {
  return {"--json", "--non-interactive"};
}

EnvPairs CodexCliAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> CodexCliAdapter::parse_usage(std::string_view output) const {
  std::optional<AgentUsage> result;
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = core::utf8::trim(output.substr(0, nl));
    // Advances before the checks below, as their continue statements would otherwise loop on the
    // same line forever. A last line without a newline uses up the rest.
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    if (line.empty()) continue;
    auto event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!event.is_object()) continue;
    auto type = event.find("type");
    if (type == event.end() || !type->is_string() || type->get_ref<const std::string&>() != "turn.completed") continue;
    auto usage = event.find("usage");
    if (usage == event.end()) continue;
    // Created before the counters are read, so an event whose usage is null still gives a result.
    if (!result) result.emplace();
    merge(result->input_tokens, counter(*usage, "input_tokens"));
    merge(result->output_tokens, counter(*usage, "output_tokens"));
    merge(result->cached_tokens, counter(*usage, "cached_tokens"));
    merge(result->reasoning_tokens, counter(*usage, "reasoning_tokens"));
    auto model = event.find("model");
    if (model != event.end() && model->is_string()) result->model = model->get<std::string>();
  }
  return result;
}

}  // namespace zelk::desktop::agents
