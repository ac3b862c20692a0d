#pragma once

// A stand-in for the cloud sync API on 127.0.0.1 (cpp-httplib), answering each
// path by a scenario the test sets: "200" (the configured body), an HTTP status
// ("401", "413", "422", "429", "500", ...), "slow" (holds the request until
// released or 3 s pass), "bad_json", "duplicate_keys", "redirect", "empty_204".
// "200,503,401" answers successive requests in turn, the last repeating.
// A second listener (closing_base) accepts connections and closes them unread.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>

#include "byok/loopback_server.hpp"

namespace zelk::test {

// Looks like a model-provider key, so redaction must catch it in error bodies.
inline const std::string kBodyCanary = "sk-ant-api03-BODYCANARY" + std::string(40, 'b');
// The session token used by the tests; must never reach an error text or a log line.
inline const std::string kTokenCanary = "tok-TOKENCANARY-4f1c";

class CloudStandIn {
 public:
  CloudStandIn() {
    srv.server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu_);
      targets_.push_back(req.target);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.server.Post("/v1/sync/push", [this](const httplib::Request&, httplib::Response& res) { answer("push", res); });
    srv.server.Get("/v1/sync/pull", [this](const httplib::Request&, httplib::Response& res) { answer("pull", res); });
    srv.server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    srv.server.Post("/elsewhere", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    srv.start();
    start_closer();
  }
  ~CloudStandIn() {
    release();
    srv.stop();
    stop_closer_ = true;
    if (closer_.joinable()) closer_.join();
    if (closer_fd_ >= 0) ::close(closer_fd_);
  }

  void set(const std::string& which, std::string scenario, std::string body = {}) {
    std::lock_guard lock(mu_);
    scenario_[which] = std::move(scenario);
    if (!body.empty()) body_[which] = std::move(body);
  }
  void release() { released_ = true; }

  std::string base() const { return srv.base(); }
  std::string closing_base() const { return "http://127.0.0.1:" + std::to_string(closer_port_); }
  std::vector<desktop::testing::SeenRequest> seen() const { return srv.seen(); }
  size_t count(const std::string& path) const { return srv.count(path); }
  // Request targets with their query, in arrival order.
  std::vector<std::string> targets() const {
    std::lock_guard lock(mu_);
    return targets_;
  }

  desktop::testing::LoopbackServer srv;

 private:
  void answer(const std::string& which, httplib::Response& res) {
    std::string scenario;
    std::string body;
    {
      std::lock_guard lock(mu_);
      scenario = scenario_.count(which) ? scenario_[which] : "200";
      // "a,b,c": one scenario per request in turn, the last one repeating.
      if (const auto comma = scenario.find(','); comma != std::string::npos) {
        scenario_[which] = scenario.substr(comma + 1);
        scenario = scenario.substr(0, comma);
      }
      body = body_.count(which) ? body_[which]
                                : (which == "push" ? R"({"accepted":0})" : R"({"rows":[],"has_more":false})");
    }
    if (scenario == "200") {
      res.set_content(body, "application/json");
    } else if (scenario == "slow") {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!released_ && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      res.set_content(body, "application/json");
    } else if (scenario == "bad_json") {
      res.set_content(R"({"accepted":)", "application/json");
    } else if (scenario == "duplicate_keys") {
      res.set_content(which == "push" ? R"({"accepted":1,"accepted":2})" : R"({"rows":[],"rows":[],"has_more":false})",
                      "application/json");
    } else if (scenario == "redirect") {
      res.set_redirect("/elsewhere");
    } else if (scenario == "empty_204") {
      res.status = 204;
    } else {
      res.status = std::stoi(scenario);
      res.set_content("upstream said " + kBodyCanary, "text/plain");
    }
  }

  void start_closer() {
    closer_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(closer_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(closer_fd_, 8) != 0 ||
        ::getsockname(closer_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    closer_port_ = ntohs(addr.sin_port);
    closer_ = std::thread([this] {
      while (!stop_closer_) {
        pollfd p{closer_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(closer_fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
      }
    });
  }

  mutable std::mutex mu_;
  std::vector<std::string> targets_;
  std::map<std::string, std::string> scenario_;
  std::map<std::string, std::string> body_;
  std::atomic<bool> released_{false};
  int closer_fd_ = -1;
  int closer_port_ = 0;
  std::atomic<bool> stop_closer_{false};
  std::thread closer_;
};

}  // namespace zelk::test
