#include "config/watcher.hpp"

#include "fixtures.hpp"
#include "zelk/testing/eventually.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zelk::mcp {
namespace {

using namespace std::chrono_literals;
using zelk::testing::eventually;
using testing::TempDir;
using testing::watches_file;

std::string config_text(const std::string& db) {
  McpConfig c = default_config();
  c.server.db_path = db;
  return render_config(c);
}

void write_slowly(const std::string& path, const std::string& text) {
  // Several writes and a close, like an editor's save.
  std::ofstream out(path, std::ios::trunc);
  // Adding 1 keeps the step above zero and the writes at four or fewer: the 8 characters of
  // "[server\n" give a step of 3 and three writes.
  const size_t step = text.size() / 4 + 1;
  for (size_t i = 0; i < text.size(); i += step) {
    out << text.substr(i, step);
    out.flush();
  }
}

struct Running {
  std::stop_source stop;
  std::future<std::expected<void, std::string>> done;
  // Also covers an assertion that leaves the test early. The task uses the test's locals by
  // reference, so it must finish before they go, and without the stop request the wait might not
  // end.
  ~Running() {
    stop.request_stop();
    if (done.valid()) done.wait();
  }
};

}  // namespace

TEST(ConfigWatcher, BurstGivesOneReloadAndBrokenEditsKeepThePrevious) {
  TempDir dir;
  std::string path = dir.file("mcp.toml");
  std::ofstream(path) << config_text("/first");
  auto [sender, receiver] = ConfigChannel::create(default_config());
  Running run;
  run.done = std::async(std::launch::async,
                        [&, s = std::move(sender)]() mutable { return watch_config(path, std::move(s), run.stop.get_token()); });
  ASSERT_TRUE(eventually([&] { return watches_file(::getpid(), path); }));

  write_slowly(path, config_text("/second"));
  ASSERT_TRUE(eventually([&] { return receiver.version() == 1; }));
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(receiver.version(), 1u) << "the reload's own read must not start another cycle";
  EXPECT_EQ(receiver.borrow().server.db_path, "/second");

  write_slowly(path, "[server\n");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(receiver.version(), 1u);
  EXPECT_EQ(receiver.borrow().server.db_path, "/second");

  write_slowly(path, config_text("/third"));
  ASSERT_TRUE(eventually([&] { return receiver.version() == 2; }));
  EXPECT_EQ(receiver.borrow().server.db_path, "/third");

  // Deleting the file brings the defaults back on disk and on the channel.
  std::filesystem::remove(path);
  ASSERT_TRUE(eventually([&] { return receiver.version() == 3; }));
  EXPECT_EQ(receiver.borrow(), default_config());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(ConfigWatcher, EndsWhenTheReceiverIsGoneOrTheFileIsMissing) {
  TempDir dir;
  std::string path = dir.file("mcp.toml");
  {
    auto [sender, receiver] = ConfigChannel::create(default_config());
    auto r = watch_config(path, std::move(sender), std::stop_token{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  }
  std::ofstream(path) << config_text("/a");
  auto [sender, receiver] = ConfigChannel::create(default_config());
  auto done = std::async(std::launch::async,
                         [&, s = std::move(sender)]() mutable { return watch_config(path, std::move(s), std::stop_token{}); });
  ASSERT_TRUE(eventually([&] { return watches_file(::getpid(), path); }));
  { auto gone = std::move(receiver); }
  write_slowly(path, config_text("/b"));
  ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(done.get().has_value());
}

}  // namespace zelk::mcp
