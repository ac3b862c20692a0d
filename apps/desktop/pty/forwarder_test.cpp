/*
 * Runs the forwarder on an io_context that advances only when a test polls it, against a real
 * TaskStream and a channel that records its messages. Each test sends chunks, lets the loop run,
 * then compares what the channel received or how many sends were tried. A period of one hour takes
 * ticks out of the picture, so whatever arrives comes from the threshold, a lag or the close;
 * short periods exercise the ticks themselves.
 */
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "pty/forwarder.hpp"
#include "pty/test_channel.hpp"

namespace zelk::desktop::pty {
namespace {

using namespace std::chrono_literals;
using testing::RecordingChannel;

// The forwarder on an event loop the test drives, so that what is sent between
// ticks is exact.
struct Fixture {
  // Declared first, so destroyed last: destroying the stream closes the broadcast and wakes the
  // forwarder, which posts to this loop.
  boost::asio::io_context io;
  std::unique_ptr<TaskStream> stream = std::make_unique<TaskStream>();
  std::shared_ptr<RecordingChannel> channel;

  explicit Fixture(std::chrono::milliseconds period, std::size_t accept = static_cast<std::size_t>(-1))
      : channel(std::make_shared<RecordingChannel>(accept)) {
    forward_task_stream(stream->subscribe(), channel, io.get_executor(), period);
    // Uses up the first tick, which is due at once, while the buffer is empty; the next is a full
    // period away.
    io.poll();
  }
  void poll() {
    // A loop that ran out of work is stopped and would run nothing more until restarted.
    io.restart();
    io.poll();
  }
  void run_for(std::chrono::milliseconds d) {
    io.restart();
    io.run_for(d);
  }
};

std::string bytes_json(uint64_t seq, const std::string& data) { return stream_chunk_json(BytesChunk{seq, data}).dump(); }
std::string status_json() { return stream_chunk_json(StatusChunk{"running", {2026, 1, 0, 0, 0, 0}}).dump(); }

TEST(Forwarder, BatchGoesOutOnTheNextTickInPublishingOrder) {
  Fixture f(200ms);
  f.stream->send(BytesChunk{1, std::string(100, 'a')});
  f.stream->send(StatusChunk{"running", {2026, 1, 0, 0, 0, 0}});
  f.stream->send(BytesChunk{2, std::string(100, 'b')});
  f.stream->send(BytesChunk{3, std::string(100, 'c')});
  f.poll();
  EXPECT_TRUE(f.channel->texts().empty()) << "nothing goes out between ticks below the threshold";
  // Long enough for the tick due 200 ms after the start.
  f.run_for(300ms);
  EXPECT_EQ(f.channel->texts(), (std::vector<std::string>{bytes_json(1, std::string(100, 'a')), status_json(),
                                                          bytes_json(2, std::string(100, 'b')),
                                                          bytes_json(3, std::string(100, 'c'))}));
}

TEST(Forwarder, FlushesAtOnceWhenPendingTextReachesTheThreshold) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t sent_before_tick;
  };
  const Case cases[] = {
      {{8192}, 1},
      {{8191}, 0},
      {{4096, 4095}, 0},
      {{4096, 4096, 10}, 2},  // the third waits: the count was reset by the flush
  };
  for (const auto& c : cases) {
    Fixture f(1h);
    uint64_t seq = 0;
    for (auto n : c.sizes) f.stream->send(BytesChunk{seq++, std::string(n, 'x')});
    // Status chunks add 0 to the pending count, so 8191 bytes stay below the threshold; after a
    // flush this one waits in the buffer.
    f.stream->send(StatusChunk{"running", {2026, 1, 0, 0, 0, 0}});
    f.poll();
    EXPECT_EQ(f.channel->texts().size(), c.sent_before_tick) << c.sizes.size() << " chunks, first " << c.sizes[0];
  }
}

TEST(Forwarder, LaggingSubscriberGetsOneTruncatedChunkAheadOfItsBuffer) {
  Fixture f(1h);
  f.stream->send(BytesChunk{0, "kept"});
  f.poll();  // received into the buffer, not sent
  ASSERT_TRUE(f.channel->texts().empty());
  // The forwarder does not run while these pile up, so it falls behind.
  for (uint64_t i = 1; i <= kStreamCapacity + 6; ++i) f.stream->send(BytesChunk{i, "x"});
  f.poll();
  auto texts = f.channel->texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], R"({"kind":"truncated","dropped":6})");
}

TEST(Forwarder, LostChunksAreCountedAndTheRestDeliveredInOrder) {
  Fixture f(200ms);
  f.stream->send(BytesChunk{0, "kept"});
  f.poll();
  for (uint64_t i = 1; i <= kStreamCapacity + 6; ++i) f.stream->send(BytesChunk{i, "x"});
  f.run_for(300ms);
  auto texts = f.channel->texts();
  // The truncated message, the chunk buffered earlier and the 1024 that survived make 1026; the
  // survivors start at seq 7.
  ASSERT_EQ(texts.size(), 2u + kStreamCapacity);
  EXPECT_EQ(texts[0], R"({"kind":"truncated","dropped":6})");
  EXPECT_EQ(texts[1], bytes_json(0, "kept"));
  for (std::size_t i = 0; i < kStreamCapacity; ++i) ASSERT_EQ(texts[2 + i], bytes_json(7 + i, "x"));
}

TEST(Forwarder, EndsAtTheFirstFailedSendAndUnsubscribes) {
  // The channel accepts one message: the tick sends chunk 0, fails on chunk 1 and never tries
  // chunk 2, hence two attempts.
  Fixture f(20ms, 1);
  auto other = f.stream->subscribe();
  for (uint64_t i = 0; i < 3; ++i) f.stream->send(BytesChunk{i, "x"});
  f.run_for(50ms);
  EXPECT_EQ(f.channel->texts(), std::vector<std::string>{bytes_json(0, "x")});
  EXPECT_EQ(f.channel->attempts(), 2u) << "chunks after the failed one are dropped";
  EXPECT_EQ(f.stream->receiver_count(), 1u) << "only the other subscriber is left";
  f.stream->send(BytesChunk{3, "x"});
  f.run_for(50ms);
  EXPECT_EQ(f.channel->attempts(), 2u);
  // Receivers advance independently, so the other one still has its chunks after the forwarder has
  // left.
  EXPECT_TRUE(std::holds_alternative<StreamChunk>(other->try_recv()));
}

TEST(Forwarder, ClosedBroadcastDrainsTheBufferPastFailuresThenEnds) {
  Fixture f(1h, 1);
  for (uint64_t i = 0; i < 3; ++i) f.stream->send(BytesChunk{i, "x"});
  // Moves the three chunks into the buffer first; with no tick for an hour, only the close can
  // send them.
  f.poll();
  f.stream.reset();
  f.poll();
  EXPECT_EQ(f.channel->texts(), std::vector<std::string>{bytes_json(0, "x")});
  EXPECT_EQ(f.channel->attempts(), 3u) << "each buffered chunk is still tried";
  f.io.restart();
  EXPECT_EQ(f.io.run_for(20ms), 0u) << "the forwarder's timer is gone";
}

TEST(Forwarder, OverdueTicksCatchUpWithoutLosingTheBatch) {
  Fixture f(10ms);
  f.stream->send(BytesChunk{1, "a"});
  // Ticks due at 10, 20, 30 and 40 ms have all passed. One of them sends the chunk and the others
  // find an empty buffer, so it arrives exactly once.
  std::this_thread::sleep_for(45ms);  // several ticks overdue
  f.poll();
  EXPECT_EQ(f.channel->texts(), std::vector<std::string>{bytes_json(1, "a")});
}

}  // namespace
}  // namespace zelk::desktop::pty
