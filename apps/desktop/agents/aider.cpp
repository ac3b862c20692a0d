/*
 * Builds Aider's command line and reads token counts from its plain-text output. The text is
 * searched with a regular expression compiled once and shared by later calls, and the captured
 * digits are then converted separately, so one unusable number does not cost the other.
 */
#include <charconv>

#include <re2/re2.h>

#include "agents/adapters.hpp"

namespace zelk::desktop::agents {

namespace {
struct AiderPatterns {
  RE2 tokens{R"([Tt]okens\s+(?P<in>\d+)\s+sent,\s+(?P<out>\d+)\s+received)"};
  // Aider also prints a dollar cost; AgentUsage has no field for it yet.
  RE2 cost{R"([Cc]ost:?\s*\$(?P<usd>\d+\.\d+))"};
};

const AiderPatterns& patterns() {
  static const AiderPatterns p;  // compiled once, on first use
  return p;
}

std::optional<int64_t> parse_i64(std::string_view digits) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Rejects overflow as well as leftover characters; 99999999999999999999 gives nullopt, not a
  // clamped value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}
}  // namespace

std::vector<std::string> AiderAdapter::build_args(std::string_view prompt) const {
  return {"--message", std::string(prompt), "--yes", "--no-auto-commits", "--no-detect-urls"};
}

EnvPairs AiderAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> AiderAdapter::parse_usage(std::string_view output) const {
  // The captures point into output and copy nothing, so they are valid only as long as its buffer.
  re2::StringPiece in, out;
  // The match is unanchored and the leftmost one wins, so later token lines are neither read nor
  // added.
  if (!RE2::PartialMatch(re2::StringPiece(output.data(), output.size()), patterns().tokens, &in, &out)) {
    return std::nullopt;
  }
  AgentUsage usage;
  usage.input_tokens = parse_i64(std::string_view(in.data(), in.size()));
  usage.output_tokens = parse_i64(std::string_view(out.data(), out.size()));
  if (!usage.input_tokens && !usage.output_tokens) return std::nullopt;
  return usage;
}

}  // namespace zelk::desktop::agents
