#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byok/test_state.hpp"
#include "commands/task.hpp"
#include "pty/task_stream.hpp"
#include "pty/test_channel.hpp"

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

}  // namespace
}  // namespace zelk::desktop::pty
