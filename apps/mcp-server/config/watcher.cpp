/*
 * Turns changes to the configuration file into reloads sent on a channel. A thread owned by
 * FileWatcher reads inotify events and pushes them into a bounded NotifyQueue; watch_config, on
 * the caller's thread, pops one, waits out the settle time, discards what has piled up, then loads
 * the file and sends the result. A failed load is only logged, so receivers keep the last good
 * configuration. The queue is declared before the watcher and must outlive it, because the thread
 * uses it until the destructor joins.
 */
#include "config/watcher.hpp"

#include "logging/log.hpp"
#include "util/home.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zelk::mcp {
namespace {

struct Item {
  bool error = false;
  uint32_t mask = 0;
  // IN_ISDIR is ignored, so a mask of IN_OPEN | IN_ISDIR counts as open only, while IN_OPEN |
  // IN_MODIFY does not. An error item never does, so it leads to a reload.
  bool only_open() const { return !error && (mask & ~static_cast<uint32_t>(IN_OPEN | IN_ISDIR)) == 0 && (mask & IN_OPEN); }
};

// Bounded FIFO between the watcher's thread and the task: the sender blocks while it is full.
class NotifyQueue {
 public:
  void push(Item item) {
    std::unique_lock lock(m_);
    // With 8 items waiting, the ninth push blocks until the consumer takes one or goes away.
    not_full_.wait(lock, [&] { return q_.size() < kWatchQueueCapacity || receiver_gone_; });
    if (receiver_gone_) return;  // dropped silently
    q_.push_back(item);
    not_empty_.notify_all();
  }
  // nullopt: closed and empty, or stop requested.
  std::optional<Item> pop(std::stop_token stop) {
    std::unique_lock lock(m_);
    std::stop_callback wake(stop, [&] {
      std::lock_guard l(m_);
      not_empty_.notify_all();
    });
    not_empty_.wait(lock, [&] { return !q_.empty() || sender_gone_ || stop.stop_requested(); });
    if (stop.stop_requested() || q_.empty()) return std::nullopt;
    Item it = q_.front();
    q_.pop_front();
    not_full_.notify_all();
    return it;
  }
  bool try_pop() {
    std::lock_guard lock(m_);
    if (q_.empty()) return false;
    q_.pop_front();
    not_full_.notify_all();
    return true;
  }
  void close_sender() {
    std::lock_guard lock(m_);
    sender_gone_ = true;
    not_empty_.notify_all();
  }
  void close_receiver() {
    std::lock_guard lock(m_);
    receiver_gone_ = true;
    not_full_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Item> q_;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

void forward_watch_event(NotifyQueue& q, Item item) { q.push(item); }

// Opens, reads and closes without writing are left out, so loading an existing file does not
// trigger another reload.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// Owns the inotify instance and the thread that reads it.
class FileWatcher {
 public:
  static std::expected<std::unique_ptr<FileWatcher>, std::string> start(const std::string& path, NotifyQueue& q) {
    auto w = std::unique_ptr<FileWatcher>(new FileWatcher(q));
    w->fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (w->fd_ < 0) return std::unexpected(os_error_text(errno));
    w->stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->stop_fd_ < 0) return std::unexpected(os_error_text(errno));
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    w->wd_ = inotify_add_watch(w->fd_, abs.c_str(), kWatchMask);
    if (w->wd_ < 0) return std::unexpected(os_error_text(errno));
    // The raw pointer stays valid when the unique_ptr is moved, as the object itself stays put,
    // and the destructor joins the thread before the fields go.
    w->thread_ = std::thread([raw = w.get()] { raw->run(); });
    return w;
  }

  ~FileWatcher() {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
      // The eventfd wakes a thread in poll, but not one blocked in push on a full queue. Closing
      // the receiver frees that one; without it join could wait forever.
      q_.close_receiver();
      thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);  // closing the instance removes its watch
    if (stop_fd_ >= 0) ::close(stop_fd_);
  }

 private:
  explicit FileWatcher(NotifyQueue& q) : q_(q) {}

  void run() {
    alignas(inotify_event) char buf[4096];
    while (true) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        forward_watch_event(q_, Item{true, 0});
        break;
      }
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      while (true) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0) {
          if (errno != EAGAIN && errno != EINTR) forward_watch_event(q_, Item{true, 0});
          break;
        }
        if (n == 0) break;
        for (char* p = buf; p < buf + n;) {
          auto* ev = reinterpret_cast<inotify_event*>(p);
          forward_watch_event(q_, Item{false, ev->mask});
          // Records vary in size: the header is followed by ev->len bytes of name, which may be 0.
          p += sizeof(inotify_event) + ev->len;
        }
      }
    }
    q_.close_sender();
  }

  NotifyQueue& q_;
  int fd_ = -1;
  int stop_fd_ = -1;
  int wd_ = -1;
  std::thread thread_;
};

void interruptible_sleep(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate stays false, so a spurious wakeup does not cut the wait short; it ends at the
  // deadline or on a stop request.
  cv.wait_for(lock, stop, d, [] { return false; });
}

}  // namespace

std::expected<void, std::string> watch_config(const std::string& path, ConfigChannel::Sender sender,
                                              std::stop_token stop, std::chrono::milliseconds settle) {
  NotifyQueue queue;
  auto watcher = FileWatcher::start(path, queue);
  if (!watcher) return std::unexpected(watcher.error());
  while (!stop.stop_requested()) {
    auto item = queue.pop(stop);
    if (!item) return {};
    if (item->only_open()) continue;
    interruptible_sleep(stop, settle);
    if (stop.stop_requested()) return {};
    // Draining comes before the load: a change arriving later stays queued and causes another
    // reload, whereas draining afterwards could throw away a change the load had not seen.
    while (queue.try_pop()) {
    }
    auto loaded = load_or_bootstrap_config(path);
    if (loaded) {
      if (!sender.send(std::move(*loaded))) return {};
      log::info("zelk.mcp.config", "mcp.toml reloaded");
    } else {
      log::error("zelk.mcp.config", "mcp.toml reload failed; keeping previous config",
                 log::Fields{{"error", loaded.error()}});
    }
  }
  return {};
}

}  // namespace zelk::mcp
