#pragma once

// Test helper: a cpp-httplib server on 127.0.0.1 (port 0) standing in for a git
// host's REST API, recording every request it receives. Header-only, for tests.

#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <strings.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace zelk::desktop::git_ops::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // raw, still percent-encoded
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    }
    return {};
  }
};

// A self-signed certificate for 127.0.0.1 / localhost, written as PEM files.
inline bool write_self_signed_cert(const std::filesystem::path& cert, const std::filesystem::path& key) {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  if (!pkey) return false;
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
  X509_set_pubkey(x, pkey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
  }
  bool ok = X509_sign(x, pkey, EVP_sha256()) > 0;
  if (ok) {
    FILE* c = std::fopen(cert.c_str(), "w");
    FILE* k = std::fopen(key.c_str(), "w");
    ok = c && k && PEM_write_X509(c, x) == 1 && PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (c) std::fclose(c);
    if (k) std::fclose(k);
  }
  X509_free(x);
  EVP_PKEY_free(pkey);
  return ok;
}

// A host's answer to one request target.
struct Answer {
  int status = 200;
  std::string body = "{}";
  std::vector<std::pair<std::string, std::string>> headers = {};
};

class HostStandIn {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  HostStandIn() : server_(std::make_unique<httplib::Server>()) { start(); }
  // HTTPS with the given certificate and key.
  HostStandIn(const std::filesystem::path& cert, const std::filesystem::path& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())), tls_(true) {
    start();
  }
  ~HostStandIn() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  HostStandIn(const HostStandIn&) = delete;
  HostStandIn& operator=(const HostStandIn&) = delete;

  // Every request is answered by the handler (default: 404) and recorded.
  void handle(Handler h) {
    std::lock_guard lock(mu_);
    handler_ = std::move(h);
  }
  // Answers every request with this status and JSON body.
  void answer(int status, std::string body = "{}") {
    handle([status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  // Answers by the raw request target (still percent-encoded), with its query,
  // else without it; a target not listed gets 599 so a stray request shows.
  void route(std::map<std::string, Answer> answers) {
    handle([answers = std::move(answers)](const httplib::Request& req, httplib::Response& res) {
      auto it = answers.find(req.target);
      if (it == answers.end()) it = answers.find(req.target.substr(0, req.target.find('?')));
      if (it == answers.end()) {
        res.status = 599;
        return;
      }
      res.status = it->second.status;
      for (const auto& [k, v] : it->second.headers) res.set_header(k, v);
      res.set_content(it->second.body, "application/json");
    });
  }

  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string base() const { return std::string(tls_ ? "https://" : "http://") + host(); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void start() {
    auto any = [this](const httplib::Request& req, httplib::Response& res) {
      RecordedRequest r{req.method, req.target, req.body, {}};
      for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
      Handler h;
      {
        std::lock_guard lock(mu_);
        requests_.push_back(std::move(r));
        h = handler_;
      }
      if (h) {
        h(req, res);
      } else {
        res.status = 404;
      }
    };
    server_->Get(".*", any);
    server_->Post(".*", any);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and leave the thread in accept().
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace zelk::desktop::git_ops::testing
