/*
 * Checks the rules for replies, channel markers and event names, then drives a BridgeCore through
 * its life: one page, a new page, closing and destruction. The reply test records each callback in
 * a list, so both the number of answers and their order are verified.
 */
#include "zelk/shell/invoke.hpp"

#include "bridge_core.hpp"

#include <gtest/gtest.h>

namespace zelk::shell {
namespace {

using nlohmann::json;

TEST(Reply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
  std::vector<std::pair<bool, std::string>> seen;
  auto sink = [&](bool ok, std::string text) { seen.emplace_back(ok, std::move(text)); };
  {
    Reply r = Reply::to(sink);
    r.resolve(json{{"a", 1}});
    EXPECT_FALSE(r.pending());
    r.reject_text("ignored");  // a second answer goes nowhere
  }
  { Reply dropped = Reply::to(sink); }
  {
    Reply first = Reply::to(sink);
    first = Reply::to(sink);  // the replaced reply must not hang its page
    first.reject_text("refused");
  }
  // One answer per reply: the resolved one, the dropped one, the replaced one and its replacement.
  // The ignored reject_text added none.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::pair(true, std::string(R"({"a":1})")));
  EXPECT_FALSE(seen[1].first);
  EXPECT_EQ(seen[1].second, R"("the command ended without an answer")");
  EXPECT_FALSE(seen[2].first);
  EXPECT_EQ(seen[3], std::pair(false, std::string(R"("refused")")));
}

TEST(ChannelRef, AcceptsOnlyTheChannelMarker) {
  EXPECT_EQ(channel_ref(json{{"__zelkChannel", 7}}), 7u);
  // 4294967296 is one past the largest 32-bit id, and the object with `extra` fails because the
  // marker must be its only member.
  for (const json& bad : {json(7), json("__zelkChannel:7"), json{{"__zelkChannel", 0}}, json{{"__zelkChannel", -1}},
                          json{{"__zelkChannel", 1.5}}, json{{"__zelkChannel", 4294967296ull}},
                          json{{"__zelkChannel", 3}, {"extra", 1}}, json{{"id", 3}}, json(nullptr)}) {
    EXPECT_FALSE(channel_ref(bad)) << bad.dump();
  }
}

TEST(EventName, AllowsLettersDigitsAndFourMarks) {
  for (const char* ok : {"mcp:health", "cloud_sync_status_changed", "cloud-auth-lost", "task/1:status", "A9"}) {
    EXPECT_TRUE(valid_event_name(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "a.b", "é", "a\nb", "a;b", "x\"y"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
}

TEST(BridgeCore, ANewPageClosesChannelsAndStopsTheOldPagesWork) {
  auto core = std::make_shared<detail::BridgeCore>();
  const auto first = core->generation();
  ChannelSender channel(core, first, 3);
  // Taken before begin_generation, this token belongs to the first page; asking the core again
  // afterwards yields a fresh one.
  auto stop = core->stop_token();
  EXPECT_TRUE(channel.is_open());
  EXPECT_TRUE(channel.send(json(1)));
  // The channel is still open, so this refusal is about the text not being JSON.
  EXPECT_FALSE(channel.send_json("not json"));

  core->begin_generation();
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(core->stop_token().stop_requested());
  EXPECT_FALSE(channel.is_open());
  auto refused = channel.send(json(2));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "channel 3 is closed: the page that opened it is gone");

  ChannelSender current(core, core->generation(), 4);
  EXPECT_TRUE(current.send(json(1)));
  EXPECT_TRUE(core->emit_event("mcp:health", "\"running\""));
  EXPECT_FALSE(core->emit_event("bad name", "1"));
  auto current_stop = core->stop_token();
  // Closing also cancels the current page's work, while the core object itself stays alive.
  core->close();
  EXPECT_TRUE(current_stop.stop_requested());
  EXPECT_FALSE(current.send(json(2)));
  EXPECT_FALSE(core->emit_event("mcp:health", "\"running\""));

  // The senders hold no strong reference, so this destroys the core, and the refusal now names the
  // window instead of the page.
  core.reset();
  EXPECT_EQ(current.send(json(3)).error(), "channel 4 is closed: its window is gone");
  EXPECT_FALSE(EventEmitter(std::weak_ptr<EventSink>()).emit("x", json(1)));
}

}  // namespace
}  // namespace zelk::shell
