/*
 * Runs an HTTP server with one POST route on a background thread, so a test can choose the answer
 * and read back the last request. The handler and the test run on different threads and share the
 * reply fields and the captured request under one mutex. A reply set through reply() serves each
 * later request until it is replaced; before that the answer is status 200 with an empty
 * embedding.
 */
#pragma once
// A loopback stand-in for Ollama's embeddings endpoint (cpp-httplib on port 0).
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace zelk::mcp::testing {

class OllamaStandIn {
 public:
  OllamaStandIn() {
    server_.Post("/api/embeddings", [this](const httplib::Request& req, httplib::Response& res) {
      std::chrono::milliseconds delay{};
      {
        std::lock_guard lock(m_);
        last_body_ = req.body;
        last_type_ = req.get_header_value("Content-Type");
        delay = delay_;
        res.status = status_;
        res.set_content(reply_, "application/json");
      }
      // Slept after the lock is released, so a slow answer does not hold up reply() or last_body()
      // in the test.
      if (delay.count()) std::this_thread::sleep_for(delay);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~OllamaStandIn() {
    // stop() makes listen_after_bind return; without it the join below would wait forever.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void reply(int status, std::string body, std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(m_);
    status_ = status;
    reply_ = std::move(body);
    delay_ = delay;
  }
  std::string last_body() {
    std::lock_guard lock(m_);
    return last_body_;
  }
  std::string last_type() {
    std::lock_guard lock(m_);
    return last_type_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  int status_ = 200;
  std::string reply_ = R"({"embedding":[]})";
  std::chrono::milliseconds delay_{};
  std::string last_body_, last_type_;
};

}  // namespace zelk::mcp::testing
