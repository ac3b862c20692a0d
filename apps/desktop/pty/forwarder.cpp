/*
 * Moves chunks from one subscriber's receiver to a channel in batches, and after start() does its
 * work on one strand, so only wake_pending_ has to be atomic. A send wakes drain(), which fills
 * buffer_; a timer tick, or enough pending text, makes flush() send the batch in order. The
 * waiting timer handler holds the shared pointer that keeps the object alive once
 * forward_task_stream returns. A failed send, a closed channel or a closed broadcast leads to
 * finish(), which ends that wait.
 */
#include "pty/forwarder.hpp"

#include <atomic>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace zelk::desktop::pty {

namespace {

namespace asio = boost::asio;

class Forwarder : public std::enable_shared_from_this<Forwarder> {
 public:
  Forwarder(std::unique_ptr<StreamReceiver> receiver, std::shared_ptr<ChannelHandle> channel,
            asio::any_io_executor executor, std::chrono::milliseconds period)
      : strand_(asio::make_strand(std::move(executor))),
        timer_(strand_),
        receiver_(std::move(receiver)),
        channel_(std::move(channel)),
        period_(period) {
    buffer_.reserve(16);
  }

  void start() {
    // Weak, so that a waker kept on the receiver's side does not keep alive the object that owns
    // the receiver.
    std::weak_ptr<Forwarder> weak = weak_from_this();
    receiver_->set_waker([weak, strand = strand_] {
      auto self = weak.lock();
      if (!self) return;
      if (self->wake_pending_.exchange(true)) return;
      asio::post(strand, [self] {
        // Cleared before draining: a chunk sent while drain() runs then posts another pass, where
        // clearing afterwards could swallow its wake.
        self->wake_pending_ = false;
        self->drain();
      });
    });
    // First tick is due at once; later ones keep to the schedule, so overdue
    // ticks complete back to back until it has caught up.
    due_ = std::chrono::steady_clock::now();
    arm();
    // Picks up chunks that were sent before the waker was set.
    asio::post(strand_, [self = shared_from_this()] { self->drain(); });
  }

 private:
  void arm() {
    timer_.expires_at(due_);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      // done_ is tested before channel_ is used, since finish() resets it and a wait that had
      // already expired arrives without an error.
      if (ec || self->done_) return;
      // The page closed the channel or went away: stop now, not at the next failed send.
      if (self->channel_->is_closed()) return self->finish();
      self->due_ += self->period_;
      if (!self->flush()) return self->finish();
      self->arm();
    });
  }

  void drain() {
    while (!done_) {
      auto got = receiver_->try_recv();
      if (auto* chunk = std::get_if<StreamChunk>(&got)) {
        pending_ += pending_bytes(*chunk);
        buffer_.push_back(std::move(*chunk));
        if (pending_ >= kFlushBytes && !flush()) return finish();
      } else if (auto* lag = std::get_if<Lagged>(&got)) {
        // Goes out ahead of what is still buffered.
        if (!send_stream_chunk(TruncatedChunk{lag->dropped}, *channel_)) return finish();
      } else if (std::holds_alternative<Closed>(got)) {
        // No tick follows a close, so what is left is tried here, each chunk regardless of earlier
        // failures.
        for (const auto& c : buffer_) (void)send_stream_chunk(c, *channel_);
        buffer_.clear();
        return finish();
      } else {
        return;
      }
    }
  }

  // false: a send failed; the rest of the batch is dropped.
  bool flush() {
    if (buffer_.empty()) return true;
    auto batch = std::exchange(buffer_, {});
    buffer_.reserve(16);
    pending_ = 0;
    for (const auto& c : batch) {
      if (!send_stream_chunk(c, *channel_)) return false;
    }
    return true;
  }

  void finish() {
    if (done_) return;
    done_ = true;
    // Completes the wait with an error, which releases the shared pointer its handler holds.
    timer_.cancel();
    buffer_.clear();
    receiver_.reset();
    channel_.reset();
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  std::unique_ptr<StreamReceiver> receiver_;
  std::shared_ptr<ChannelHandle> channel_;
  std::chrono::milliseconds period_;
  std::chrono::steady_clock::time_point due_;
  std::vector<StreamChunk> buffer_;
  std::size_t pending_ = 0;
  bool done_ = false;
  std::atomic<bool> wake_pending_{false};
};

}  // namespace

void forward_task_stream(std::unique_ptr<StreamReceiver> receiver, std::shared_ptr<ChannelHandle> channel,
                         asio::any_io_executor executor, std::chrono::milliseconds period) {
  auto f = std::make_shared<Forwarder>(std::move(receiver), std::move(channel), std::move(executor), period);
  f->start();
}

}  // namespace zelk::desktop::pty
