#include "platform/redact.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zelk::desktop::platform {
namespace {

const std::string k48(48, 'a');

struct Case {
  std::string input;
  std::string expected;
};

TEST(Redact, ReplacesEachVendorPatternWithItsLabel) {
  const Case cases[] = {
      {"key sk-ant-api03-AbC_d-9 end", "key [REDACTED:anthropic] end"},
      {"crsr_0123456789abcdefXYZ", "[REDACTED:cursor]"},
      {"key_" + std::string(32, 'f'), "[REDACTED:cursor]"},
      {"sk-or-v1-" + std::string(64, 'e'), "[REDACTED:openrouter]"},
      {"Bearer sk-proj-Zz_9-x", "Bearer [REDACTED:openai]"},
      {"sk-" + k48, "[REDACTED:openai]"},
      {"cline_abcdefghijklmnop12", "[REDACTED:cline]"},
      // A vendor prefix wins over the generic sk- pattern that would also match.
      {"sk-ant-" + k48, "[REDACTED:anthropic]"},
      {"two: sk-ant-a and sk-proj-b", "two: [REDACTED:anthropic] and [REDACTED:openai]"},
      // A key written right after another keeps its prefix: the letters-and-digits
      // patterns stop before it instead of taking its first letters along.
      {"sk-" + k48 + "cline_abcdefghijklmnop12", "[REDACTED:openai][REDACTED:cline]"},
      {"key_" + std::string(32, 'f') + "sk-or-v1-x", "[REDACTED:cursor][REDACTED:openrouter]"},
      {"key_" + std::string(32, 'f') + "sk-" + k48, "[REDACTED:cursor][REDACTED:openai]"},
      {"key_" + std::string(32, 'f') + "key_" + std::string(32, 'e'), "[REDACTED:cursor][REDACTED:cursor]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.input), c.expected) << c.input;
}

TEST(Redact, LeavesOrdinaryTextAlone) {
  const std::string texts[] = {
      "",
      "no secrets here",
      "sk-" + std::string(47, 'a'),  // too short for a legacy key
      "key_configured_for_claude",   // identifier, not a key
      "disk-full at /var",
      "ünïcode stays ✓",
  };
  for (const auto& t : texts) EXPECT_EQ(redact(t), t) << t;
}

TEST(Redact, JsonWalkCoversKeysValuesAndNesting) {
  const auto in = nlohmann::json::parse(R"({"a": ["x", "sk-ant-abc", 3], "sk-or-k": {"n": "sk-proj-q"}, "b": true})");
  const auto out = redact_json(in);
  EXPECT_EQ(out, nlohmann::json::parse(
                     R"({"a": ["x", "[REDACTED:anthropic]", 3], "[REDACTED:openrouter]": {"n": "[REDACTED:openai]"}, "b": true})"));
}

}  // namespace
}  // namespace zelk::desktop::platform
