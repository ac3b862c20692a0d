#include "state/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include <boost/asio/post.hpp>

namespace zelk::desktop {

namespace {
std::size_t default_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(8, static_cast<std::size_t>(cores) * 2);
}

std::function<void()> guarded(std::function<void()> job) {
  return [job = std::move(job)] {
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zelk: background job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "zelk: background job failed\n");
    }
  };
}
}  // namespace

Runtime::Runtime(std::size_t command_threads, std::size_t background_threads)
    : commands_(std::make_unique<boost::asio::thread_pool>(command_threads ? command_threads : default_threads())),
      background_(std::make_unique<boost::asio::thread_pool>(std::max<std::size_t>(1, background_threads))) {}

Runtime::~Runtime() {
  // The last holder of the state may be a job on one of these pools; joining from
  // there would wait for itself, so a thread of its own joins and frees the pools
  // once that job has returned.
  if (commands_->get_executor().running_in_this_thread() || background_->get_executor().running_in_this_thread()) {
    commands_->stop();
    background_->stop();
    // Released first: should no thread start, nothing here may join either.
    boost::asio::thread_pool* commands = commands_.release();
    boost::asio::thread_pool* background = background_.release();
    try {
      std::thread([commands, background] {
        std::unique_ptr<boost::asio::thread_pool> c(commands), b(background);
        c->join();
        b->join();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the pools are left to the process exit.
    }
    return;
  }
  shutdown();
}

boost::asio::any_io_executor Runtime::commands() { return commands_->get_executor(); }
boost::asio::any_io_executor Runtime::background() { return background_->get_executor(); }

void Runtime::spawn(std::function<void()> job) { boost::asio::post(*commands_, guarded(std::move(job))); }
void Runtime::spawn_background(std::function<void()> job) {
  boost::asio::post(*background_, guarded(std::move(job)));
}

void Runtime::shutdown() {
  commands_->join();
  background_->stop();
  background_->join();
}

}  // namespace zelk::desktop
