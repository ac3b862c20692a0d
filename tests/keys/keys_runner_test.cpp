// Provider keys, analytics and the MCP server's health through the real command
// table in zelk-ipc-runner, with the real kernel keyring and loopback stand-ins.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "byok/keychain.hpp"
#include "byok/loopback_server.hpp"
#include "ipc_runner.hpp"

namespace {

using zelk::desktop::testing::LoopbackServer;
using zelk::test::IpcRunner;
using zelk::test::TempHome;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

const std::string kCanary = "sk-ant-api03-CANARY" + std::string(40, 'c');

std::string unique(const char* prefix) {
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::unique_ptr<IpcRunner> start(const TempHome& home, std::vector<std::pair<std::string, std::string>> env,
                                 fs::path binary = zelk::test::ipc_runner_binary()) {
  std::string error;
  auto r = IpcRunner::spawn({.home = home.path(),
                             .env = std::move(env),
                             .unset_env = {"ZELK_CLOUD_SESSION_TOKEN", "ZELK_POSTHOG_KEY", "ZELK_POSTHOG_ENDPOINT"},
                             .binary = std::move(binary)},
                            &error);
  EXPECT_TRUE(r) << error;
  return r;
}

TEST(KeysRunner, ProviderKeySetTestedRemoved) {
  LoopbackServer anthropic;
  anthropic.server.Get("/v1/models", [](const httplib::Request& req, httplib::Response& res) {
    const auto key = req.get_header_value("x-api-key");
    if (key.ends_with("good")) {
      res.set_content(R"({"data":[]})", "application/json");
    } else {
      res.status = 401;
      res.set_content(R"({"error":"bad key )" + key + R"("})", "application/json");
    }
  });
  anthropic.start();
  TempHome home;
  const std::string service = unique("zelk-it-");
  // Whatever happens below, nothing stays in the user keyring.
  struct Cleanup {
    std::string service;
    ~Cleanup() {
      ::setenv("ZELK_TEST_KEYRING_SERVICE", service.c_str(), 1);
      (void)zelk::desktop::byok::keychain_delete("provider:claude_code");
      ::unsetenv("ZELK_TEST_KEYRING_SERVICE");
    }
  } cleanup{service};
  auto r = start(home, {{"ZELK_TEST_KEYRING_SERVICE", service}, {"ZELK_TEST_ENDPOINT_ANTHROPIC", anthropic.base()}});
  ASSERT_TRUE(r);

  auto set = r->call("byok_set_key", {{"provider", "claude_code"}, {"key", "sk-ant-api03-good"}});
  ASSERT_EQ(set["ok"]["validationStatus"], "validating") << set.dump();
  EXPECT_EQ(r->call("byok_list_providers")["ok"][0]["validationStatus"], "validating");

  auto valid = r->call("byok_test_connection", {{"provider", "claude_code"}});
  EXPECT_EQ(valid["ok"]["validationStatus"], "valid") << valid.dump();
  EXPECT_EQ(valid["ok"]["lastTestedAt"].size(), 9u);

  ASSERT_TRUE(r->call("byok_set_key", {{"provider", "claude_code"}, {"key", kCanary}}).contains("ok"));
  auto invalid = r->call("byok_test_connection", {{"provider", "claude_code"}});
  EXPECT_EQ(invalid["ok"]["validationStatus"], "invalid") << invalid.dump();
  EXPECT_EQ(anthropic.count("/v1/models"), 2u);
  EXPECT_EQ(anthropic.seen().back().header("x-api-key"), kCanary);

  EXPECT_EQ(r->call("byok_remove_key", {{"provider", "claude_code"}}).dump(), R"({"id":6,"ok":null})");
  EXPECT_EQ(r->call("byok_list_providers")["ok"][0]["validationStatus"], "missing");
  EXPECT_EQ(r->call("byok_test_connection", {{"provider", "claude_code"}})["err"]["message"],
            "validation failed on `byok`: no key configured for claude_code");
  EXPECT_EQ(r->call("byok_remove_key", {{"provider", "nobody"}})["err"],
            "invalid args `provider` for command `byok_remove_key`: unknown variant `nobody`, expected one of "
            "`claude_code`, `codex_cli`, `cursor_cli`, `aider`, `cline`, `open_code`, `ollama`");

  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);
  for (const auto& line : r->lines()) EXPECT_EQ(line.dump().find("CANARY"), std::string::npos) << line.dump();
  EXPECT_EQ(r->stderr_text().find("CANARY"), std::string::npos);
  EXPECT_TRUE(r->garbage().empty());
  const fs::path db = home.path() / ".zelk" / "db.sqlite";
  EXPECT_EQ((slurp(db) + slurp(db.string() + "-wal")).find("CANARY"), std::string::npos);
}

TEST(KeysRunner, EventsAreRecordedOnlyAfterOptInAndFlushedOnOptIn) {
  LoopbackServer posthog;
  posthog.server.Post("/batch/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"status":1})", "application/json");
  });
  posthog.start();
  TempHome home;
  auto r = start(home, {{"ZELK_POSTHOG_ENDPOINT", posthog.base()}, {"ZELK_POSTHOG_KEY", "phc_runner"}});
  ASSERT_TRUE(r);

  // Before consent an event is discarded and the call still succeeds.
  EXPECT_EQ(r->call("telemetry_capture", {{"event", "install_completed"}, {"properties", "{}"}})["ok"], nullptr);
  EXPECT_EQ(r->call("telemetry_queue_size")["ok"], 0);
  EXPECT_EQ(r->call("telemetry_set_opt_in", {{"optedIn", false}})["ok"], nullptr);
  EXPECT_EQ(r->call("telemetry_set_opt_in", {{"optedIn", true}})["ok"], nullptr);
  EXPECT_EQ(posthog.seen().size(), 0u) << "nothing was recorded before opting in";

  EXPECT_EQ(r->call("telemetry_capture", {{"event", "install_completed"}, {"properties", R"({"time_to_value_ms":5})"}})["ok"],
            nullptr);
  EXPECT_EQ(r->call("telemetry_capture", {{"event", "cost_analytics_viewed"}, {"properties", {{"key", kCanary}}}})["ok"],
            nullptr);
  EXPECT_EQ(r->call("telemetry_capture", {{"event", "Bad Name"}, {"properties", ojson::object()}})["err"]["message"],
            "validation failed on `event`: event name must be lowercase ASCII + digits + `_` + `.` only");
  EXPECT_EQ(r->call("telemetry_queue_size")["ok"], 2);

  EXPECT_EQ(r->call("telemetry_set_opt_in", {{"optedIn", true}})["ok"], nullptr);
  EXPECT_EQ(r->call("telemetry_queue_size")["ok"], 0);
  ASSERT_EQ(posthog.count("/batch/"), 1u);
  const auto body = ojson::parse(posthog.seen()[0].body);
  EXPECT_EQ(body["api_key"], "phc_runner");
  ASSERT_EQ(body["batch"].size(), 2u);
  EXPECT_EQ(body["batch"][0]["event"], "install_completed");
  EXPECT_EQ(body["batch"][1]["properties"]["key"], "[REDACTED:anthropic]");
  EXPECT_EQ(r->call("settings_get", {{"key", "telemetry_opt_in"}})["ok"], "true");
  EXPECT_TRUE(r->garbage().empty());
}

// A copy of the runner with a stand-in zelk-mcp-server beside it, as the
// desktop finds its server next to its own executable.
class McpBesideRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(zelk::test::ipc_runner_binary(), bin.path() / "zelk-ipc-runner");
    fs::copy_file(ZELK_FAKE_MCP_SERVER, bin.path() / "zelk-mcp-server");
  }
  std::unique_ptr<IpcRunner> run(const char* mode) {
    return start(home, {{"ZELK_IPC_RUNNER_START_MCP", "1"}, {"ZELK_FAKE_MCP_MODE", mode}},
                 bin.path() / "zelk-ipc-runner");
  }
  std::vector<std::string> health(IpcRunner& r, size_t n) {
    std::vector<std::string> out;
    while (out.size() < n) {
      auto e = r.wait_event("mcp:health", std::chrono::seconds(10));
      if (!e) break;
      out.push_back((*e)["payload"]);
    }
    return out;
  }
  TempHome bin{"zelk-bin"};
  TempHome home;
};

TEST_F(McpBesideRunner, StartingChildRunsAndIsReplayedToALateListener) {
  auto r = run("serve");
  ASSERT_TRUE(r);
  EXPECT_EQ(health(*r, 2), (std::vector<std::string>{"starting", "running"})) << r->stderr_text();
  r->send_line(R"({"id":"l","listen":"mcp:health"})");
  EXPECT_EQ(health(*r, 1), (std::vector<std::string>{"running"}));
  r->close_stdin();
  EXPECT_EQ(r->wait_exit(), 0);
}

TEST_F(McpBesideRunner, ChildThatExitsAtOnceFails) {
  auto r = run("exit");
  ASSERT_TRUE(r);
  EXPECT_EQ(health(*r, 2), (std::vector<std::string>{"starting", "failed"})) << r->stderr_text();
  EXPECT_EQ(r->call("settings_get", {{"key", "theme"}})["ok"], "\"system\"") << "the runner keeps serving";
}

}  // namespace
