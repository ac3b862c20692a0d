/*
 * Builds the Codex command line and environment, and folds the tool's JSON event lines into one
 * usage total. parse_usage reads all four counts of an event before merge adds any of them, so an
 * event with one bad count contributes nothing. Bad lines are tallied along the way and reported
 * in a single warning at the end.
 */
#include <array>

#include <nlohmann/json.hpp>

#include "agents/adapters.hpp"
#include "agents/usage_count.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/utf8.hpp"

namespace zelk::desktop::agents {

namespace {

// An absent count leaves the total untouched, so a field that no event carried stays empty and
// does not become 0.
void merge(std::optional<int64_t>& into, const ReadCount& add) {
  if (add.kind != CountRead::Count) return;
  // Counts come from an outside tool: a sum past the top stays at the top.
  into = into ? saturating_sum(*into, add.value) : add.value;
}

}  // namespace

// The prompt is not among the arguments.
std::vector<std::string> CodexCliAdapter::build_args(std::string_view) const {
  return {"--json", "--non-interactive"};
}

EnvPairs CodexCliAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> CodexCliAdapter::parse_usage(std::string_view output) const {
  std::optional<AgentUsage> result;
  std::size_t line_number = 0, unreadable = 0, first_unreadable = 0;
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = core::utf8::trim(output.substr(0, nl));
    // The last line may lack a newline. That case needs its own branch, because npos + 1 wraps to
    // 0 and the loop would never end.
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
    // Counted before blank and foreign lines are skipped, so the number in the warning matches the
    // line in the raw output.
    ++line_number;
    if (line.empty()) continue;
    auto parsed = core::parse_outside_json(line);
    if (!parsed || !parsed->is_object()) continue;
    const auto& event = *parsed;
    auto type = event.find("type");
    if (type == event.end() || !type->is_string() || type->get_ref<const std::string&>() != "turn.completed") continue;
    auto usage = event.find("usage");
    if (usage == event.end()) continue;
    static constexpr std::array<const char*, 4> kKeys = {"input_tokens", "output_tokens", "cached_tokens",
                                                         "reasoning_tokens"};
    std::array<ReadCount, 4> counts;
    bool in_range = true;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      counts[i] = json_count(*usage, kKeys[i]);
      in_range = in_range && counts[i].kind != CountRead::OutOfRange;
    }
    if (!in_range) {
      if (unreadable++ == 0) first_unreadable = line_number;
      continue;
    }
    // Reached even when all four counts are absent, so an event with an empty or null usage gives
    // a present but empty result.
    if (!result) result.emplace();
    merge(result->input_tokens, counts[0]);
    merge(result->output_tokens, counts[1]);
    merge(result->cached_tokens, counts[2]);
    merge(result->reasoning_tokens, counts[3]);
    auto model = event.find("model");
    // The last event that names a model wins.
    if (model != event.end() && model->is_string()) result->model = model->get<std::string>();
  }
  if (unreadable > 0) log_unreadable_usage("codex", unreadable, first_unreadable);
  return result;
}

}  // namespace zelk::desktop::agents
