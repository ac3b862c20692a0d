/*
 * Checks which records a filter lets through and what a formatted log line looks like.
 */
#include "logging/log.hpp"

#include <gtest/gtest.h>

namespace zelk::mcp::log {

TEST(LogFilter, LongestMatchingTargetDecides) {
  struct Case {
    const char* filter;
    Level level;
    const char* target;
    bool on;
  };
  // A null filter selects the default one. A directive also covers targets below its own:
  // `zelk.mcp=off` silences `zelk.mcp.db`, while a longer match such as `zelk.mcp.transport=info`
  // overrides the general `error` level.
  const Case cases[] = {
      {nullptr, Level::Info, "zelk.mcp", true},
      {nullptr, Level::Debug, "zelk.mcp.server", false},
      {nullptr, Level::Info, kSqlTarget, false},
      {nullptr, Level::Warn, kSqlTarget, true},
      {nullptr, Level::Info, kOrtTarget, false},
      {"debug", Level::Debug, "zelk.mcp.server", true},
      {"", Level::Error, "zelk.mcp", false},
      {"error,zelk.mcp.transport=info", Level::Info, "zelk.mcp.transport", true},
      {"error,zelk.mcp.transport=info", Level::Info, "zelk.mcp", false},
      {"zelk.mcp=off", Level::Error, "zelk.mcp.db", false},
  };
  for (const auto& c : cases) {
    Filter f = c.filter ? *parse_filter(c.filter) : default_filter();
    EXPECT_EQ(enabled(f, c.level, c.target), c.on) << (c.filter ? c.filter : "(default)") << " " << c.target;
  }
}

TEST(LogLine, HasTimestampLevelAndFieldsInOrder) {
  std::string line = format_line(Level::Error, "frame read error", Fields{{"error", "missing Content-Length header"}});
  // The ordered variant keeps the keys as written; plain `json` would sort them and hide a wrong
  // order.
  auto j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields"}));
  EXPECT_EQ(j["level"], "ERROR");
  EXPECT_EQ(j["fields"].dump(), R"({"message":"frame read error","error":"missing Content-Length header"})");
  std::string ts = j["timestamp"];
  // 19 characters up to the seconds, a dot, six digits and Z make 27. The check is fatal because
  // fixed positions are read next.
  ASSERT_EQ(ts.size(), 27u) << ts;  // 2026-01-02T03:04:05.123456Z
  EXPECT_EQ(ts[10], 'T');
  EXPECT_EQ(ts[19], '.');
  EXPECT_EQ(ts.back(), 'Z');
  // No escape character means no terminal colour codes.
  EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

}  // namespace zelk::mcp::log
