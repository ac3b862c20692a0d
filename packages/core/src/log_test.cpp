/*
 * Exercises logging from both ends: parsing a filter and formatting a line as plain calls, then
 * delivery through shared logging state. Events pass a level-and-target filter before they reach
 * the line output, a Capture or an added sink. Captures nest, and each gives the output back to
 * the one before it when it goes out of scope. The delivery tests check that logging is off again
 * when they finish, because a leftover output or sink would change what later tests see.
 */
#include "zelk/core/log.hpp"

#include <gtest/gtest.h>

namespace zelk::core::log {

TEST(LogFilter, ParsesDirectivesOrRejectsTheWholeValue) {
  // One bad directive voids the whole value: the valid "info" does not survive beside the unknown
  // level "nope".
  EXPECT_FALSE(parse_filter("info,zelk.mcp=nope").has_value());
  EXPECT_FALSE(parse_filter("zelk mcp=info").has_value());
  auto empty = parse_filter("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The empty piece between the two commas is skipped, leaving the default "warn" and one target
  // directive, hence a size of 2.
  auto f = parse_filter("warn,,zelk.mcp.server=debug");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 2u);
  auto desktop = parse_filter("info,zelk=debug");
  ASSERT_TRUE(desktop);
  // "zelk=debug" also covers targets below it, such as "zelk.telemetry", while "other" falls back
  // to the bare "info".
  EXPECT_TRUE(enabled(*desktop, Level::Debug, "zelk.telemetry"));
  EXPECT_FALSE(enabled(*desktop, Level::Debug, "other"));
  EXPECT_TRUE(enabled(*desktop, Level::Info, "other"));
}

TEST(LogLine, HasTimestampLevelOptionalTargetAndFieldsInOrder) {
  for (bool with_target : {false, true}) {
    const std::string line =
        format_line(Level::Error, "zelk.x", "frame read error", Fields{{"error", "missing header"}}, with_target);
    auto j = nlohmann::ordered_json::parse(line);
    // Keys are collected by iteration because comparing parsed objects alone would not show the
    // order in which they were written.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    if (with_target) {
      EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "target", "fields"}));
      EXPECT_EQ(j["target"], "zelk.x");
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields"}));
    }
    EXPECT_EQ(j["level"], "ERROR");
    EXPECT_EQ(j["fields"].dump(), R"({"message":"frame read error","error":"missing header"})");
    const std::string ts = j["timestamp"];
    // The length is fixed: 10 for the date, 1 for T, 8 for the time, 1 for the point, 6 for
    // microseconds and 1 for Z make 27.
    ASSERT_EQ(ts.size(), 27u) << ts;  // 2026-01-02T03:04:05.123456Z
    EXPECT_EQ(ts.back(), 'Z');
    // An escape byte would mean that terminal colour codes had leaked into the JSON line.
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }
}

TEST(LogOutput, NothingIsWrittenUntilInstalledAndCaptureRestores) {
  EXPECT_FALSE(enabled(Level::Error, "zelk"));
  {
    Capture capture;
    info("zelk.a", "first", Fields{{"n", 1}});
    debug("zelk.b", "second");
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_TRUE(capture.contains("\"message\":\"first\""));
    {
      Capture inner;
      warn("zelk.c", "third");
      EXPECT_EQ(inner.count("third"), 1u);
    }
    error("zelk.d", "fourth");
    EXPECT_EQ(capture.count("fourth"), 1u) << "the outer capture is back";
  }
  EXPECT_FALSE(enabled(Level::Error, "zelk"));
}

TEST(LogOutput, CaptureParsesEventsAndCountsMessages) {
  Capture capture;
  debug("zelk.a", "scorer complete", Fields{{"edges", 1}});
  info("zelk.b", "edges: none");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["level"], "DEBUG");
  EXPECT_EQ(events[0]["target"], "zelk.a");
  EXPECT_EQ(events[0]["fields"], (nlohmann::json{{"message", "scorer complete"}, {"edges", 1}}));
  EXPECT_EQ(capture.count_message("complete"), 1u);
  EXPECT_EQ(capture.count_message("edges"), 1u) << "field names are not the message";
  EXPECT_EQ(capture.count_message("zelk"), 0u) << "nor is the target";
}

namespace {

// Keeps its own copies of the target and message, so the records can be examined after the event
// and the sink's registration are gone.
struct RecordingSink : Sink {
  struct Seen {
    Level level;
    std::string target, message;
    Fields fields;
    int64_t time_unix_nano;
  };
  std::vector<Seen> seen;
  void consume(const Event& e) override {
    seen.push_back({e.level, std::string(e.target), std::string(e.message), e.fields, e.time_unix_nano});
  }
};

}  // namespace

TEST(LogSink, SeesWhatPassesTheFilterBesideTheLines) {
  auto sink = std::make_shared<RecordingSink>();
  // Output{} leaves line writing out of this part of the test, so the sink is what makes enabled()
  // true below.
  install(Output{}, *parse_filter("info,zelk=debug"));
  add_sink(sink);
  EXPECT_TRUE(enabled(Level::Debug, "zelk.x")) << "a sink alone turns logging on";
  debug("zelk.x", "kept", Fields{{"n", 2}});
  debug("other", "filtered out");
  {
    Capture capture;  // the line output and the sink both receive each event
    // The installed filter stops at debug for "zelk", yet this trace event arrives at the sink
    // too: a live Capture widens what passes for both receivers.
    trace("zelk.y", "both");
    EXPECT_EQ(capture.count_message("both"), 1u);
  }
  remove_sink(sink.get());
  info("zelk.x", "after removal");
  uninstall();

  // Two records remain: "kept" and "both". The filtered event and the one logged after remove_sink
  // are absent.
  ASSERT_EQ(sink->seen.size(), 2u);
  EXPECT_EQ(sink->seen[0].level, Level::Debug);
  EXPECT_EQ(sink->seen[0].target, "zelk.x");
  EXPECT_EQ(sink->seen[0].message, "kept");
  EXPECT_EQ(sink->seen[0].fields, (Fields{{"n", 2}}));
  // The typed first factor makes the product 64-bit; 1.6e18 would overflow int. A timestamp in
  // milliseconds or seconds would fall far below this bound.
  EXPECT_GT(sink->seen[0].time_unix_nano, int64_t{1'600'000'000} * 1'000'000'000);
  EXPECT_EQ(sink->seen[1].message, "both");
  EXPECT_FALSE(enabled(Level::Error, "zelk"));
}

}  // namespace zelk::core::log
