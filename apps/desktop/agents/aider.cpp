#include <algorithm>

#include <re2/re2.h>

#include "agents/adapters.hpp"
#include "agents/usage_count.hpp"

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
}  // namespace

std::vector<std::string> AiderAdapter::build_args(std::string_view prompt) const {
  return {"--message", std::string(prompt), "--yes", "--no-auto-commits", "--no-detect-urls"};
}

EnvPairs AiderAdapter::env(std::string_view key) const { return {{"OPENAI_API_KEY", std::string(key)}}; }

std::optional<AgentUsage> AiderAdapter::parse_usage(std::string_view output) const {
  // The first token line whose counts fit is the usage; a line with a count past the top
  // is unreadable and skipped.
  re2::StringPiece rest(output.data(), output.size());
  re2::StringPiece in, out;
  std::size_t unreadable = 0, first_unreadable = 0;
  std::optional<AgentUsage> usage;
  while (RE2::FindAndConsume(&rest, patterns().tokens, &in, &out)) {
    const auto input = digits_count(std::string_view(in.data(), in.size()));
    const auto output_count = digits_count(std::string_view(out.data(), out.size()));
    if (input && output_count) {
      usage.emplace();
      usage->input_tokens = input;
      usage->output_tokens = output_count;
      break;
    }
    if (unreadable++ == 0) {
      first_unreadable = 1 + static_cast<std::size_t>(std::count(output.data(), in.data(), '\n'));
    }
  }
  if (unreadable > 0) log_unreadable_usage("aider", unreadable, first_unreadable);
  return usage;
}

}  // namespace zelk::desktop::agents
