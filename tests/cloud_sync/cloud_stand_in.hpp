#pragma once

// A stand-in for the cloud sync API on 127.0.0.1 (cpp-httplib), answering each
// path by a scenario the test sets: "200" (the configured body), an HTTP status
// ("401", "413", "422", "429", "500", ...), "slow" (holds the request until
// released or 3 s pass), "bad_json", "duplicate_keys", "redirect", "empty_204",
// "cut" (half the body, then the connection closes), "echo_500" and "echo_200"
// (the Authorization header sent back in an error body, or in a 2xx body that
// does not read), "503_retry_after_N" and "429_retry_after_N" (asking to wait N
// seconds), "409" (the key's first request still being processed).
// "200,503,401" answers successive requests in turn, the last repeating.
// Like a real service it applies a push whose answer is a 2xx (also when that
// answer is slow, cut or unreadable) once per Idempotency-Key: applied() holds
// the last state it took of each row, applications() what it took in order.
// Pull answers can come from pages chosen by the request's `since`.
// A second listener (closing_base) accepts connections and closes them unread.

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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
      arrivals_.push_back({req.path, std::chrono::steady_clock::now()});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    srv.server.Post("/v1/sync/push", [this](const httplib::Request& req, httplib::Response& res) {
      answer("push", req, res);
      note_answered(req.path);
    });
    srv.server.Get("/v1/sync/pull", [this](const httplib::Request& req, httplib::Response& res) {
      answer("pull", req, res);
      note_answered(req.path);
    });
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
  // Holds "slow" answers again until the next release().
  void hold() { released_ = false; }
  // Pull answers by the request's `since` ("" for none); a since without a page gets the configured body.
  void set_pages(std::map<std::string, std::string> pages) {
    std::lock_guard lock(mu_);
    pages_ = std::move(pages);
  }

  struct Application {
    std::string key;
    std::string row_id;
    std::string payload;  // compact JSON
  };
  // Row id -> the payload (compact JSON) of the last push that the service applied.
  std::map<std::string, std::string> applied() const {
    std::lock_guard lock(mu_);
    return applied_;
  }
  std::vector<Application> applications() const {
    std::lock_guard lock(mu_);
    return applications_;
  }
  // Arrival times of the requests on `path`, in order.
  std::vector<std::chrono::steady_clock::time_point> arrivals(const std::string& path) const {
    std::lock_guard lock(mu_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const auto& [p, at] : arrivals_) {
      if (p == path) out.push_back(at);
    }
    return out;
  }

  // Requests on `path` whose answer the handler has made ("slow" ones once released).
  size_t answered(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = answered_.find(path);
    return it == answered_.end() ? 0 : it->second;
  }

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
  // A 2xx push is applied once per key, whatever becomes of its answer.
  void apply(const httplib::Request& req) {
    const std::string key = req.get_header_value("Idempotency-Key");
    if (!keys_.insert(key).second) return;
    auto doc = nlohmann::ordered_json::parse(req.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("rows") || !doc["rows"].is_array()) return;
    for (const auto& row : doc["rows"]) {
      if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
      const std::string id = row["id"].get<std::string>();
      const std::string payload = row.contains("payload") ? row["payload"].dump() : "null";
      applied_[id] = payload;
      applications_.push_back({key, id, payload});
    }
  }

  void answer(const std::string& which, const httplib::Request& req, httplib::Response& res) {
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
      if (which == "pull" && !pages_.empty()) {
        const std::string since = req.has_param("since") ? req.get_param_value("since") : "";
        if (auto page = pages_.find(since); page != pages_.end()) body = page->second;
      }
      static const std::set<std::string> kTaken = {"200", "slow", "cut", "bad_json", "duplicate_keys", "empty_204",
                                                   "echo_200"};
      if (which == "push" && kTaken.contains(scenario)) apply(req);
    }
    const std::string retry_prefix = "503_retry_after_";
    const std::string rate_prefix = "429_retry_after_";
    if (scenario == "cut") {
      auto whole = std::make_shared<std::string>(body);
      res.set_content_provider(whole->size(), "application/json",
                               [whole](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(whole->data(), whole->size() / 2);
                                 return false;  // the connection goes down mid-body
                               });
    } else if (scenario == "echo_500") {
      res.status = 500;
      res.set_content("rejected request with headers: Authorization: " + req.get_header_value("Authorization"),
                      "text/plain");
    } else if (scenario == "echo_200") {
      // Unreadable: the echoed header sits in a string cut by a raw line feed.
      res.set_content(R"({"accepted":1,"echo":")" + req.get_header_value("Authorization") + "\n\"}",
                      "application/json");
    } else if (scenario.starts_with(retry_prefix) || scenario.starts_with(rate_prefix)) {
      res.status = scenario.starts_with(retry_prefix) ? 503 : 429;
      res.set_header("Retry-After", scenario.substr(retry_prefix.size()));
      res.set_content("busy", "text/plain");
    } else if (scenario == "200") {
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

  void note_answered(const std::string& path) {
    std::lock_guard lock(mu_);
    ++answered_[path];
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
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> arrivals_;
  std::map<std::string, std::string> pages_;
  std::map<std::string, size_t> answered_;
  std::set<std::string> keys_;
  std::map<std::string, std::string> applied_;
  std::vector<Application> applications_;
  std::map<std::string, std::string> scenario_;
  std::map<std::string, std::string> body_;
  std::atomic<bool> released_{false};
  int closer_fd_ = -1;
  int closer_port_ = 0;
  std::atomic<bool> stop_closer_{false};
  std::thread closer_;
};

}  // namespace zelk::test
