#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/task.hpp"
#include "pty/task_stream.hpp"
#include "pty/test_channel.hpp"
#include "zelk/testing/eventually.hpp"

namespace zelk::desktop::pty {
namespace {

using desktop::testing::TestState;
using desktop::testing::rejection_text;
using testing::RecordingChannel;

// Hands out the recording channels in order, one per channel argument.
class Channels : public ChannelFactory {
 public:
  std::expected<std::shared_ptr<ChannelHandle>, std::string> make_channel(const nlohmann::ordered_json&) override {
    made.push_back(std::make_shared<RecordingChannel>());
    return made.back();
  }
  std::vector<std::shared_ptr<RecordingChannel>> made;
};

std::size_t entries(TaskSupervisor& s) {
  return s.streams.with([](auto& m) { return m.size(); });
}

struct Attach : ::testing::Test {
  TestState t{register_task_commands};
  Channels channels;
  CommandOutcome attach(const std::string& id) {
    nlohmann::ordered_json args = {{"taskId", id}, {"onChunk", 1}};
    return t.table.call(*t.state, "task_attach_stream", args.dump(), &channels);
  }
};

TEST_F(Attach, MalformedIdIsACoreErrorAndCreatesNothing) {
  auto out = attach("abc");
  ASSERT_FALSE(out);
  auto j = out.error().to_json();
  EXPECT_EQ(j["kind"], "core") << rejection_text(out);
  EXPECT_NE(j.dump().find("task_id is not a valid ULID"), std::string::npos) << rejection_text(out);
  EXPECT_EQ(entries(*t.state->supervisor), 0u);
}

TEST_F(Attach, TwoAttachesShareOneBroadcastAndBothChannelsGetEachChunk) {
  auto id = core::Ulid::generate();
  ASSERT_TRUE(attach(id.to_string())) << "an id of no task is accepted";
  auto again = attach(id.to_string());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->is_null());
  EXPECT_EQ(entries(*t.state->supervisor), 1u);
  auto stream = t.state->supervisor->streams.with([&](auto& m) { return m.at(id); });
  EXPECT_EQ(stream->receiver_count(), 2u);

  stream->send(BytesChunk{9, "hello"});
  ASSERT_EQ(channels.made.size(), 2u);
  for (auto& c : channels.made) {
    ASSERT_TRUE(c->wait_for(1));
    EXPECT_EQ(c->texts(), std::vector<std::string>{R"({"kind":"bytes","seq":9,"data":"hello"})"});
  }
}

TEST_F(Attach, AChannelClosedByThePageStopsItsForwarderAndTheLastOneDropsTheBroadcast) {
  auto id = core::Ulid::generate();
  ASSERT_TRUE(attach(id.to_string()));
  ASSERT_TRUE(attach(id.to_string()));
  auto stream = t.state->supervisor->streams.with([&](auto& m) { return m.at(id); });
  auto wait_receivers = [&](std::size_t n) {
    return zelk::testing::eventually([&] { return stream->receiver_count() == n; });
  };
  // Nothing is sent meanwhile: the forwarder must notice the close without a failed send.
  channels.made[0]->close();
  ASSERT_TRUE(wait_receivers(1)) << "the closed channel's forwarder still runs";
  EXPECT_EQ(channels.made[0]->attempts(), 0u);
  stream->send(BytesChunk{1, "x"});
  ASSERT_TRUE(channels.made[1]->wait_for(1)) << "the other forwarder goes on";

  stream.reset();  // the test lets go of the broadcast
  channels.made[1]->close();
  zelk::testing::eventually([&] { return entries(*t.state->supervisor) == 0; });
  EXPECT_EQ(entries(*t.state->supervisor), 0u) << "the broadcast outlived its last subscriber";
}

}  // namespace
}  // namespace zelk::desktop::pty
