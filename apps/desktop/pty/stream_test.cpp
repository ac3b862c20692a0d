/*
 * Pins the JSON form of stream chunks, the failed send for bad UTF-8, and the broadcast's delivery
 * order, loss report and close. The stream tests run on one thread and pull with try_recv, so the
 * expected results follow from the order of the calls alone. seq_of unwraps a received chunk and
 * throws when the result is not a BytesChunk, which fails the test.
 */
#include <string>

#include <gtest/gtest.h>

#include "pty/stream_chunk.hpp"
#include "pty/task_stream.hpp"
#include "pty/test_channel.hpp"

namespace zelk::desktop::pty {
namespace {

TEST(StreamChunk, WireFormIsCompactWithKindFirst) {
  core::DateTime at{2026, 5, 3, 4, 5, 6};
  struct Case {
    StreamChunk chunk;
    std::string json;
  };
  const Case cases[] = {
      {BytesChunk{7, "a\"b\n\xc3\xa9"}, R"({"kind":"bytes","seq":7,"data":"a\"b\n\u00e9"})"},
      {StatusChunk{"awaiting_review", at}, R"({"kind":"status","status":"awaiting_review","at":[2026,5,3,4,5,6,0,0,0]})"},
      {TruncatedChunk{18446744073709551615ULL}, R"({"kind":"truncated","dropped":18446744073709551615})"},
  };
  for (const auto& c : cases) {
    auto j = stream_chunk_json(c.chunk);
    EXPECT_EQ(nlohmann::ordered_json::parse(c.json), j);
    // None of the case texts holds a space, so one found here could only come from the dump's
    // layout.
    EXPECT_EQ(j.dump().find(' '), std::string::npos);
  }
  // The accented letter takes two bytes and x one: the count is of bytes, not characters.
  EXPECT_EQ(pending_bytes(BytesChunk{1, "\xc3\xa9x"}), 3u);
  EXPECT_EQ(pending_bytes(StatusChunk{"running", at}), 0u);
}

TEST(StreamChunk, TextThatIsNotUtf8IsAFailedSend) {
  testing::RecordingChannel channel;
  EXPECT_FALSE(send_stream_chunk(BytesChunk{1, "\xff\xfe"}, channel));
  EXPECT_TRUE(channel.texts().empty());
  EXPECT_TRUE(send_stream_chunk(BytesChunk{2, "ok"}, channel));
  EXPECT_EQ(channel.texts().size(), 1u);
}

uint64_t seq_of(const Received& r) { return std::get<BytesChunk>(std::get<StreamChunk>(r)).seq; }

TEST(TaskStream, ReceiversSeeOnlyLaterChunksInOrder) {
  TaskStream stream;
  stream.send(BytesChunk{0, "before"});
  auto a = stream.subscribe();
  stream.send(BytesChunk{1, "x"});
  auto b = stream.subscribe();
  stream.send(BytesChunk{2, "y"});
  EXPECT_EQ(seq_of(a->try_recv()), 1u);
  EXPECT_EQ(seq_of(a->try_recv()), 2u);
  EXPECT_TRUE(std::holds_alternative<Empty>(a->try_recv()));
  EXPECT_EQ(seq_of(b->try_recv()), 2u);
  EXPECT_EQ(stream.receiver_count(), 2u);
  b.reset();
  EXPECT_EQ(stream.receiver_count(), 1u);
}

TEST(TaskStream, LaggingReceiverLearnsTheLossThenGoesOnFromTheOldest) {
  TaskStream stream;
  auto r = stream.subscribe();
  // Sends numbers 0 to 1028 into 1024 places, which pushes out 0 to 4, so a receiver still waiting
  // for 0 has lost 5.
  for (uint64_t i = 0; i < kStreamCapacity + 5; ++i) stream.send(BytesChunk{i, "x"});
  auto lag = r->try_recv();
  ASSERT_TRUE(std::holds_alternative<Lagged>(lag));
  EXPECT_EQ(std::get<Lagged>(lag).dropped, 5u);
  for (uint64_t i = 5; i < kStreamCapacity + 5; ++i) ASSERT_EQ(seq_of(r->try_recv()), i);
  EXPECT_TRUE(std::holds_alternative<Empty>(r->try_recv()));
}

TEST(TaskStream, ClosedAfterTheHeldChunksOnceTheSenderIsGone) {
  auto stream = std::make_unique<TaskStream>();
  auto r = stream->subscribe();
  int woken = 0;
  r->set_waker([&] { ++woken; });
  stream->send(BytesChunk{1, "x"});
  stream.reset();
  // One wake came from the send, the other from the close.
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(seq_of(r->try_recv()), 1u);
  EXPECT_TRUE(std::holds_alternative<Closed>(r->try_recv()));
}

}  // namespace
}  // namespace zelk::desktop::pty
