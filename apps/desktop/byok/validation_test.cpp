#include "byok/validation.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "byok/keychain.hpp"
#include "byok/loopback_server.hpp"
#include "byok/test_state.hpp"
#include "commands/byok.hpp"
#include "zelk/core/log.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::byok {
namespace {

using nlohmann::ordered_json;

const std::string kCanary = "sk-ant-api03-CANARY" + std::string(40, 'q');

// Stand-in for the three key-check endpoints: the key's last word picks the answer.
void serve_key_checks(testing::LoopbackServer& srv) {
  auto answer = [](const std::string& key, httplib::Response& res) {
    if (key.ends_with("good")) {
      res.set_content(R"({"data":[]})", "application/json");
    } else if (key.ends_with("limit")) {
      res.status = 429;
    } else if (key.ends_with("boom")) {
      res.status = 500;
    } else {
      res.status = 401;
      res.set_content(R"({"error":"invalid x-api-key )" + key + R"("})", "application/json");
    }
  };
  srv.server.Get("/v1/models", [answer](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("x-api-key")) {
      if (req.get_header_value("anthropic-version").empty()) res.status = 400;
      else answer(req.get_header_value("x-api-key"), res);
    } else {
      answer(req.get_header_value("Authorization").substr(7), res);
    }
  });
  srv.server.Get("/api/v1/key", [answer](const httplib::Request& req, httplib::Response& res) {
    answer(req.get_header_value("Authorization").substr(7), res);
  });
}

class ByokCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_key_checks(srv);
    srv.start();
    ::setenv("ZELK_TEST_KEYRING_SERVICE", service.c_str(), 1);
    for (const char* v : {"ZELK_TEST_ENDPOINT_ANTHROPIC", "ZELK_TEST_ENDPOINT_OPENAI", "ZELK_TEST_ENDPOINT_OPENROUTER"}) {
      ::setenv(v, srv.base().c_str(), 1);
    }
  }
  void TearDown() override {
    for (auto p : core::kAllProviders) (void)keychain_delete(provider_account(p));
    ::unsetenv("ZELK_TEST_KEYRING_SERVICE");
  }

  CommandOutcome set_key(const char* provider, const std::string& key) {
    return ts.call("byok_set_key", {{"provider", provider}, {"key", key}});
  }
  CommandOutcome test(const char* provider) { return ts.call("byok_test_connection", {{"provider", provider}}); }

  std::string service = "zelk-test-" + core::Ulid::generate().to_string();
  testing::LoopbackServer srv;
  core::log::Capture logs;
  testing::TestState ts{register_byok_commands};
};

TEST_F(ByokCommands, SetTestListRemove) {
  auto set = set_key("claude_code", "  sk-ant-api03-good\n");
  ASSERT_TRUE(set) << testing::rejection_text(set);
  EXPECT_EQ((*set)["validationStatus"], "validating");
  EXPECT_EQ((*set)["displayName"], "Claude Code");
  EXPECT_TRUE((*set)["lastTestedAt"].is_null());
  EXPECT_EQ(keychain_get("provider:claude_code").value(), "sk-ant-api03-good") << "stored trimmed";

  auto tested = test("claude_code");
  ASSERT_TRUE(tested) << testing::rejection_text(tested);
  EXPECT_EQ((*tested)["validationStatus"], "valid");
  ASSERT_TRUE((*tested)["lastTestedAt"].is_array());
  EXPECT_EQ((*tested)["lastTestedAt"].size(), 9u);

  auto list = ts.call("byok_list_providers");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 7u);
  const char* order[] = {"claude_code", "codex_cli", "cursor_cli", "aider", "cline", "open_code", "ollama"};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ((*list)[i]["provider"], order[i]);
  EXPECT_EQ((*list)[0]["validationStatus"], "valid");
  EXPECT_EQ((*list)[1], (ordered_json{{"provider", "codex_cli"}, {"displayName", "Codex CLI"},
                                      {"validationStatus", "missing"}, {"lastTestedAt", nullptr},
                                      {"cliPath", nullptr}, {"modelDefault", nullptr}}));

  ASSERT_TRUE(ts.call("byok_remove_key", {{"provider", "claude_code"}}));
  EXPECT_FALSE(keychain_get("provider:claude_code"));
  EXPECT_EQ((*ts.call("byok_list_providers"))[0]["validationStatus"], "missing");
  EXPECT_TRUE(ts.call("byok_remove_key", {{"provider", "claude_code"}})) << "removing twice is fine";
}

TEST_F(ByokCommands, ProbeOutcomes) {
  struct Case {
    const char* provider;
    std::string key;
    const char* status;     // after the probe
    std::string error;      // rejection text fragment, empty for success
    const char* path;       // endpoint that must have been asked, or null
  };
  const Case cases[] = {
      {"claude_code", "sk-ant-x-good", "valid", "", "/v1/models"},
      {"claude_code", "sk-ant-x-bad", "invalid", "", "/v1/models"},
      {"codex_cli", "sk-proj-abc-good", "valid", "", "/v1/models"},
      {"codex_cli", "sk-proj-abc-nope", "invalid", "", "/v1/models"},
      {"aider", "sk-or-v1-good", "valid", "", "/api/v1/key"},
      {"open_code", "sk-ant-for-opencode-bad", "invalid", "", "/v1/models"},
      {"claude_code", "sk-ant-x-limit", "untested", "http: Rate limited — try again in 60s", "/v1/models"},
      {"codex_cli", "sk-proj-x-boom", "untested", "OpenAI key check answered HTTP 500", "/v1/models"},
      {"cursor_cli", "crsr_whatever-good", "untested", "", nullptr},
      {"cline", "no-known-prefix", "untested", "", nullptr},
      {"ollama", "anything", "untested", "", nullptr},
  };
  for (const auto& c : cases) {
    const size_t asked_before = c.path ? srv.count(c.path) : 0;
    ASSERT_TRUE(set_key(c.provider, c.key)) << c.key;
    auto got = test(c.provider);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.key << ": " << testing::rejection_text(got);
      EXPECT_EQ((*got)["validationStatus"], c.status) << c.key;
    } else {
      ASSERT_FALSE(got) << c.key;
      EXPECT_NE(testing::rejection_text(got).find(c.error), std::string::npos) << testing::rejection_text(got);
    }
    auto view = load_view(*ts.state->db, *core::provider_from_wire(c.provider));
    EXPECT_EQ(validation_status_text(view->status), c.status) << c.key;
    EXPECT_TRUE(view->last_tested_at_ms) << c.key;
    if (c.path) {
      EXPECT_EQ(srv.count(c.path), asked_before + 1) << c.key;
    }
  }
  EXPECT_EQ(srv.seen().size(), 8u) << "unverifiable providers must not call out";
}

TEST_F(ByokCommands, DeadEndpointIsAnHttpError) {
  ::setenv("ZELK_TEST_ENDPOINT_ANTHROPIC", ("http://127.0.0.1:" + std::to_string(testing::dead_port())).c_str(), 1);
  ASSERT_TRUE(set_key("claude_code", "sk-ant-x-good"));
  auto got = test("claude_code");
  ASSERT_FALSE(got);
  ASSERT_TRUE(got.error().command_error());
  EXPECT_EQ(got.error().command_error()->kind(), CommandErrorKind::Http);
  EXPECT_NE(got.error().command_error()->text().find("Anthropic key check failed"), std::string::npos);
}

TEST_F(ByokCommands, BadInput) {
  struct Case {
    const char* provider;
    std::string key;
    std::string rejection;
  };
  const Case cases[] = {
      {"claude_code", "", R"("validation failed on `key`: API key cannot be empty")"},
      {"claude_code", " \t\n", "API key cannot be empty"},
      {"claude_code", std::string(1025, 'k'), "API key exceeds 1024 byte maximum (got 1025 bytes)"},
      {"gpt_five", "sk-ant-x", "invalid args `provider` for command `byok_set_key`: unknown variant `gpt_five`"},
  };
  for (const auto& c : cases) {
    auto got = set_key(c.provider, c.key);
    ASSERT_FALSE(got) << c.rejection;
    EXPECT_NE(testing::rejection_text(got).find(c.rejection), std::string::npos) << testing::rejection_text(got);
  }
  EXPECT_TRUE(set_key("claude_code", std::string(1024, 'k'))) << "1024 bytes is the maximum, not beyond it";

  auto untested = test("codex_cli");
  ASSERT_FALSE(untested);
  EXPECT_EQ(*untested.error().command_error(), CommandError::validation("byok", "no key configured for codex_cli"));
}

TEST_F(ByokCommands, CanaryKeyNeverLeaks) {
  for (const char* p : {"claude_code", "aider"}) {
    ASSERT_TRUE(set_key(p, kCanary));
    (void)test(p);  // the stand-in echoes the key back in its 401 body
  }
  ::setenv("ZELK_TEST_ENDPOINT_ANTHROPIC", ("http://127.0.0.1:" + std::to_string(testing::dead_port())).c_str(), 1);
  auto failed = test("claude_code");
  ASSERT_FALSE(failed);
  EXPECT_EQ(testing::rejection_text(failed).find("CANARY"), std::string::npos);
  EXPECT_FALSE(logs.contains("CANARY")) << ::testing::PrintToString(logs.lines());
  EXPECT_EQ(ts.db_bytes().find("CANARY"), std::string::npos) << "the key reached the database";
}

}  // namespace
}  // namespace zelk::desktop::byok
