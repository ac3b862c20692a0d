// Keys in the desktop's Secret Service: a real gnome-keyring-daemon on a private
// session bus (with_secret_service.sh), the real kernel keyring for the fallback,
// and the real command table through zelk-ipc-runner.
#include <unistd.h>

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "byok/keychain.hpp"
#include "byok/keyring.hpp"
#include "byok/loopback_server.hpp"
#include "byok/secret_service.hpp"
#include "ipc_runner.hpp"
#include "zelk/testing/env.hpp"

namespace {

using zelk::desktop::testing::LoopbackServer;
using zelk::test::IpcRunner;
using zelk::test::TempHome;
using zelk::testing::ScopedEnv;
namespace byok = zelk::desktop::byok;

std::string unique_service() {
  return "zelk-ss-" + std::to_string(::getpid()) + "-" + std::to_string(::time(nullptr)) + "-" +
         std::to_string(::rand());
}

// Points the keychain at a service of its own and removes what it stored, in both stores.
struct Service {
  std::string name = unique_service();
  ScopedEnv seam{"ZELK_TEST_KEYRING_SERVICE", name.c_str()};
  ~Service() {
    for (const char* a : {"provider:claude_code", "git:github"}) {
      (void)byok::secret_service_remove(name, a);
      (void)byok::keyring_remove(name + ":" + a);
    }
  }
  bool in_kernel(const std::string& account) const { return byok::keyring_read(name + ":" + account).has_value(); }
  std::optional<std::string> in_service(const std::string& account) const {
    auto got = byok::secret_service_read(name, account);
    return got ? *got : std::nullopt;
  }
};

TEST(SecretService, AnswersOnThePrivateBus) {
  ASSERT_TRUE(byok::session_bus_reachable()) << "run through with_secret_service.sh";
  EXPECT_TRUE(byok::secret_service_read("zelk-ss-probe", "nothing").has_value());
}

TEST(SecretService, AKeyOutlivesTheProgramThatStoredItAndIsNotInTheKernelKeyring) {
  LoopbackServer anthropic;
  anthropic.server.Get("/v1/models", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"data":[]})", "application/json");
  });
  anthropic.start();
  Service service;
  TempHome home;
  auto start = [&] {
    return IpcRunner::spawn({.home = home.path(),
                             .env = {{"ZELK_TEST_KEYRING_SERVICE", service.name},
                                     {"ZELK_TEST_ENDPOINT_ANTHROPIC", anthropic.base()}}});
  };
  {
    auto r = start();
    ASSERT_TRUE(r);
    auto set = r->call("byok_set_key", {{"provider", "claude_code"}, {"key", " sk-ant-api03-kept\n"}});
    ASSERT_EQ(set["ok"]["validationStatus"], "validating") << set.dump();
  }
  EXPECT_EQ(service.in_service("provider:claude_code"), "sk-ant-api03-kept");
  EXPECT_FALSE(service.in_kernel("provider:claude_code")) << "the kernel keyring is emptied at every reboot";

  // The next start finds it (what a reboot leaves) and checks it is really there.
  auto r = start();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->call("byok_test_connection", {{"provider", "claude_code"}})["ok"]["validationStatus"], "valid");
  EXPECT_EQ(r->call("byok_list_providers")["ok"][0]["validationStatus"], "valid");

  // Gone from the keychain behind the program's back: listed as having no key.
  ASSERT_TRUE(byok::secret_service_remove(service.name, "provider:claude_code").value_or(false));
  auto listed = r->call("byok_list_providers")["ok"][0];
  EXPECT_EQ(listed["validationStatus"], "missing") << listed.dump();
  EXPECT_EQ(listed["lastTestedAt"], nullptr);
}

TEST(SecretService, AKeyOnlyInTheKernelKeyringMovesOnItsFirstRead) {
  Service service;
  ASSERT_TRUE(byok::keyring_write(service.name + ":git:github", "ghp_from_before"));
  EXPECT_EQ(byok::keychain_get("git:github").value(), "ghp_from_before");
  EXPECT_EQ(service.in_service("git:github"), "ghp_from_before");
  EXPECT_FALSE(service.in_kernel("git:github"));
  EXPECT_EQ(byok::keychain_get("git:github").value(), "ghp_from_before");

  ASSERT_TRUE(byok::keychain_delete("git:github"));
  EXPECT_FALSE(service.in_service("git:github"));
  auto gone = byok::keychain_get("git:github");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), zelk::desktop::CommandErrorKind::Validation);
}

TEST(SecretService, WithoutASessionBusTheKernelKeyringHoldsTheKeys) {
  Service service;
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  ASSERT_FALSE(byok::session_bus_reachable());
  ASSERT_TRUE(byok::keychain_set("git:github", "ghp_kernel"));
  EXPECT_TRUE(service.in_kernel("git:github"));
  EXPECT_EQ(byok::keychain_get("git:github").value(), "ghp_kernel");
  ASSERT_TRUE(byok::keychain_delete("git:github"));
  EXPECT_FALSE(service.in_kernel("git:github"));
}

}  // namespace
