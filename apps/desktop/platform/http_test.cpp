#include "platform/http.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "byok/loopback_server.hpp"
#include "platform/url_policy.hpp"

namespace zelk::desktop::platform {
namespace {

using namespace std::chrono_literals;

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("X-Probe"), "text/plain");
    });
    srv.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-Reply", "yes");
      res.set_content(req.body, "application/json");
    });
    srv.server.Delete("/thing", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    srv.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target"); });
    srv.server.Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
    srv.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'x'), "text/plain");
    });
    srv.server.Get("/many-headers", [](const httplib::Request&, httplib::Response& res) {
      for (int i = 0; i < 2000; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(140, 'h'));
      res.set_content("unread", "text/plain");
    });
    srv.start();
  }
  testing::LoopbackServer srv;
};

TEST_F(Http, MethodsHeadersBodiesAndStatus) {
  auto got = http_send({.url = srv.base() + "/echo", .headers = {{"X-Probe", "hello"}}});
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hello");

  got = http_send({.method = "POST", .url = srv.base() + "/echo", .headers = {{"Content-Type", "application/json"}},
                   .body = R"({"a":1})"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 201);
  EXPECT_EQ(got->body, R"({"a":1})");
  EXPECT_EQ(got->header("x-reply"), "yes");

  got = http_send({.method = "DELETE", .url = srv.base() + "/thing"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 204);
}

TEST_F(Http, SecretRequestsNeverFollowRedirects) {
  auto plain = http_send({.url = srv.base() + "/moved", .follow_redirects = true});
  ASSERT_TRUE(plain) << plain.error().message;
  EXPECT_EQ(plain->body, "landed");
  ASSERT_EQ(srv.count("/target"), 1u);

  auto secret = http_send({.url = srv.base() + "/moved",
                           .headers = {{"Authorization", "Bearer sk-ant-canary", true}},
                           .follow_redirects = true});
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->status, 302);
  EXPECT_EQ(srv.count("/target"), 1u) << "the token went on to the redirect target";
}

TEST_F(Http, RefusalsAndTransportFailures) {
  // Nothing is sent for these: wrong scheme for a secret, header injection.
  auto refused = http_send({.url = "http://example.com/x", .headers = {{"Authorization", "Bearer t", true}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::Refused);

  auto injected = http_send({.url = srv.base() + "/echo", .headers = {{"X-Probe", "a\r\nX-Evil: 1"}}});
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, HttpError::Kind::Refused);
  EXPECT_EQ(injected.error().message.find("Evil"), std::string::npos);

  auto slow = http_send({.url = srv.base() + "/slow", .timeout = 200ms});
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, HttpError::Kind::Timeout);

  auto dead = http_send({.url = "http://127.0.0.1:" + std::to_string(testing::dead_port()) + "/x"});
  ASSERT_FALSE(dead);
  EXPECT_EQ(dead.error().kind, HttpError::Kind::Transport);

  auto big = http_send({.url = srv.base() + "/big", .max_response_bytes = 1000});
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message.find("exceeds 1000 bytes"), std::string::npos);

  // Headers have a bound of their own (libcurl's), whatever the body's.
  auto crowded = http_send({.url = srv.base() + "/many-headers"});
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().kind, HttpError::Kind::Transport);
}

TEST(UrlPolicy, HttpsAnywhereHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://api.example.com", true},      {"HTTPS://api.example.com/v1", true},
      {"http://127.0.0.1:8080", true},        {"http://127.8.9.1", true},
      {"http://localhost:3000/x", true},      {"http://[::1]:9/", true},
      {"http://api.example.com", false},      {"http://10.0.0.1", false},
      {"http://127.0.0.1.example.com", false}, {"http://user@evil.com", false},
      {"file:///etc/passwd", false},          {"ftp://127.0.0.1", false},
      {"not a url", false},                   {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_secret_url(c.url).has_value(), c.ok) << c.url;
}

TEST(UrlHelpers, JoinAndEncode) {
  EXPECT_EQ(join_url("https://a.b///", "/v1/x"), "https://a.b/v1/x");
  EXPECT_EQ(join_url("https://a.b", "/v1/x"), "https://a.b/v1/x");
  EXPECT_EQ(percent_encode("ab-_~09"), "ab-_~09");
  EXPECT_EQ(percent_encode("../x y/é"), "%2E%2E%2Fx%20y%2F%C3%A9");
}

}  // namespace
}  // namespace zelk::desktop::platform
