#include "cloud_sync/api_keys.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "byok/loopback_server.hpp"
#include "byok/test_state.hpp"
#include "commands/api_keys.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using nlohmann::ordered_json;

const std::string kFullKey = "zk_live_CANARYsecret0123456789";

class ApiKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    srv.server.Get("/v1/api-keys", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization") != "Bearer tok-123") {
        res.status = 401;
        return;
      }
      if (status) {
        res.status = status;
        return;
      }
      if (!list_body.empty()) {
        res.set_content(list_body, "application/json");
        return;
      }
      res.set_content(R"({"rows":[{"id":"k1","name":"CI","prefix":"zk_live_ab","created_at":"2026-01-01T00:00:00Z",
        "last_used_at":null,"revoked_at":null,"created_by_user_id":"u1","extra":1}],"next_cursor":"c2"})",
                      "application/json");
    });
    srv.server.Post("/v1/api-keys", [](const httplib::Request& req, httplib::Response& res) {
      const auto body = nlohmann::json::parse(req.body);
      res.status = 201;
      res.set_content(nlohmann::json{{"id", "k2"}, {"name", body["name"]}, {"prefix", "zk_live_CA"},
                                     {"key", kFullKey}, {"created_at", "2026-01-02T00:00:00Z"}}
                          .dump(),
                      "application/json");
    });
    srv.server.Delete(R"(/v1/api-keys/(.+))", [](const httplib::Request& req, httplib::Response& res) {
      if (req.matches[1] != "k1") {
        res.status = 404;
        return;
      }
      res.set_content(R"({"id":"k1","revoked_at":"2026-01-03T00:00:00Z"})", "application/json");
    });
    srv.server.Get("/moved/v1/api-keys", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/v1/api-keys");
    });
    srv.start();
    ::setenv("ZELK_CLOUD_API_URL", (srv.base() + "/").c_str(), 1);
    ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok-123", 1);
  }
  void TearDown() override {
    ::unsetenv("ZELK_CLOUD_API_URL");
    ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  }

  db::DbPool& pool() { return *ts.state->db; }

  testing::LoopbackServer srv;
  core::log::Capture logs;
  testing::TestState ts{register_api_keys_commands};
  int status = 0;
  std::string list_body;  // instead of the usual list when set
};

TEST_F(ApiKeys, ListCreateRevoke) {
  auto list = list_api_keys(pool());
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->dump(),
            R"({"rows":[{"id":"k1","name":"CI","prefix":"zk_live_ab","created_at":"2026-01-01T00:00:00Z",)"
            R"("last_used_at":null,"revoked_at":null,"created_by_user_id":"u1"}],"next_cursor":"c2"})");

  auto created = ts.call("api_keys_create", {{"request", {{"name", "  GitHub Actions  "}}}});
  ASSERT_TRUE(created) << testing::rejection_text(created);
  EXPECT_EQ((*created)["key"], kFullKey);
  EXPECT_EQ((*created)["name"], "GitHub Actions");

  auto revoked = ts.call("api_keys_revoke", {{"id", " k1\t"}});  // sent as the trimmed id it checked
  ASSERT_TRUE(revoked) << testing::rejection_text(revoked);
  EXPECT_EQ(revoked->dump(), R"({"id":"k1","revoked_at":"2026-01-03T00:00:00Z"})");

  const auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].header("Idempotency-Key").empty()) << "GET carries no idempotency key";
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(seen[i].header("Idempotency-Key").size(), 26u) << seen[i].method;
    EXPECT_EQ(seen[i].header("Authorization"), "Bearer tok-123");
  }
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, R"({"name":"GitHub Actions"})");
  EXPECT_FALSE(logs.contains("CANARY")) << "the full key was logged";
}

TEST_F(ApiKeys, Failures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<std::expected<ordered_json, ApiKeyError>()> act;
    ApiKeyError expected;
  };
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::dead_port());
  const std::string long_name(101, 'n');
  const std::string wide_name = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";  // 100 characters, 200 bytes
    return s;
  }();
  const Case cases[] = {
      {"no token", [] { ::unsetenv("ZELK_CLOUD_SESSION_TOKEN"); }, [&] { return list_api_keys(pool()); },
       {"auth", "Not signed in"}},
      {"refused token", [] { ::setenv("ZELK_CLOUD_SESSION_TOKEN", "stale", 1); }, [&] { return list_api_keys(pool()); },
       {"auth", "Session expired — sign in again"}},
      {"server error", [&] { status = 500; }, [&] { return list_api_keys(pool()); }, {"http", "Unexpected status: 500"}},
      {"forbidden", [&] { status = 403; }, [&] { return list_api_keys(pool()); }, {"http", "Unexpected status: 403"}},
      {"redirect not followed", [&] { ::setenv("ZELK_CLOUD_API_URL", (srv.base() + "/moved").c_str(), 1); },
       [&] { return list_api_keys(pool()); }, {"http", "Unexpected status: 302"}},
      {"unknown id", [] {}, [&] { return revoke_api_key(pool(), "k9"); }, {"id", "Key not found"}},
      {"empty id", [] {}, [&] { return revoke_api_key(pool(), "  "); }, {"id", "API key id cannot be empty"}},
      {"empty name", [] {}, [&] { return create_api_key(pool(), " \t "); }, {"id", "Key name cannot be empty"}},
      {"long name", [] {}, [&] { return create_api_key(pool(), long_name); }, {"id", "Key name exceeds 100 characters"}},
      // Answers are read strictly: one value, no key twice, nothing after it, no NUL.
      {"repeated key", [&] { list_body = R"({"rows":[],"rows":[{"id":"k9"}]})"; }, [&] { return list_api_keys(pool()); },
       {"http", "Unexpected response from the cloud service: duplicate field at /rows"}},
      {"text after the value", [&] { list_body = R"({"rows":[]} {"rows":[]})"; }, [&] { return list_api_keys(pool()); },
       {"http", "Unexpected response from the cloud service: not a JSON object"}},
      {"NUL inside", [&] { list_body = std::string(R"({"rows":[]})") + '\0' + "x"; },
       [&] { return list_api_keys(pool()); }, {"http", "Unexpected response from the cloud service: not a JSON object"}},
  };
  for (const auto& c : cases) {
    ::setenv("ZELK_CLOUD_API_URL", srv.base().c_str(), 1);
    ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok-123", 1);
    status = 0;
    list_body.clear();
    c.arrange();
    auto got = c.act();
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().message;
  }
  EXPECT_TRUE(create_api_key(pool(), wide_name)) << "100 two-byte characters are within the limit";
  // Unicode white space is trimmed like ASCII white space.
  EXPECT_EQ(create_api_key(pool(), "\xE3\x80\x80\xC2\xA0").error(), ApiKeyError({"id", "Key name cannot be empty"}));
  auto spaced = create_api_key(pool(), "\xE3\x80\x80" "Deploy" "\xC2\xA0");
  ASSERT_TRUE(spaced) << spaced.error().message;
  EXPECT_EQ((*spaced)["name"], "Deploy");

  // Transport failures and refused URLs: code network, and nothing reaches a server.
  const size_t before = srv.seen().size();
  for (const std::string& base : {dead, std::string("http://cloud.example.com"), std::string("ftp://127.0.0.1")}) {
    ::setenv("ZELK_CLOUD_API_URL", base.c_str(), 1);
    auto got = list_api_keys(pool());
    ASSERT_FALSE(got) << base;
    EXPECT_EQ(got.error().code, "network") << base;
  }
  EXPECT_EQ(srv.seen().size(), before);
}

TEST_F(ApiKeys, RevokeIdStaysOneSegment) {
  auto got = revoke_api_key(pool(), "../sync/push?x=1");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "id");
  ASSERT_FALSE(srv.seen().empty());
  EXPECT_EQ(srv.seen().back().method, "DELETE");
  EXPECT_TRUE(srv.seen().back().path.starts_with("/v1/api-keys/")) << srv.seen().back().path;
}

TEST_F(ApiKeys, CommandsRejectWithTheCodeAndMessageObject) {
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  auto got = ts.call("api_keys_list");
  ASSERT_FALSE(got);
  const auto body = got.error().to_json();
  ASSERT_TRUE(body.is_object()) << body.dump();
  EXPECT_EQ(body.at("message"), "Not signed in");
  EXPECT_TRUE(body.at("code").is_string());
  EXPECT_EQ(body.size(), 2u);
  auto bad = ts.call("api_keys_create", {{"request", {{"title", "x"}}}});
  ASSERT_FALSE(bad);
  EXPECT_NE(testing::rejection_text(bad).find("invalid args `request` for command `api_keys_create`"), std::string::npos);
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
