#pragma once

// Test helper: a cpp-httplib server on 127.0.0.1 with a kernel-chosen port,
// standing in for a remote service. Records every request it receives.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace zelk::desktop::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string body;
  httplib::Headers headers;

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class LoopbackServer {
 public:
  LoopbackServer() {
    // Routed requests are recorded before the answer goes out, so a client that
    // has its answer always finds its request here; the rest when logged.
    server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_header("X-Stand-In-Recorded", "1");
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      if (!res.has_header("X-Stand-In-Recorded")) record(req);
    });
  }
  ~LoopbackServer() { stop(); }

  // Register handlers on `server` first, then start.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 200 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void stop() {
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }
  size_t count(const std::string& path) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& r : seen_) n += r.path == path ? 1 : 0;
    return n;
  }

  httplib::Server server;

 private:
  void record(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.body, req.headers});
  }

  mutable std::mutex mu_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
  int port_ = 0;
};

// A port on 127.0.0.1 with nothing listening on it: connecting is refused.
inline int dead_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace zelk::desktop::testing
