// With ZELK_CLOUD_API_URL unset, nothing that carries the session token leaves
// the machine: the built-in address is reserved and the error says what to set.
#include <cstdlib>

#include <gtest/gtest.h>

#include "budget/preflight.hpp"
#include "cloud_sync/api_keys.hpp"
#include "sync_fixture.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

class ReservedDefault : public test::SyncFixture {};

TEST_F(ReservedDefault, ApiKeysAndPreflightRefuseWithTheHint) {
  ::unsetenv("ZELK_CLOUD_API_URL");
  auto listed = list_api_keys(pool());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().code, "network");
  EXPECT_NE(listed.error().message.find("set ZELK_CLOUD_API_URL"), std::string::npos) << listed.error().message;

  core::log::Capture logs;
  budget::PreflightRequest req;
  req.project_id = "P";
  req.template_kind = "feature";
  req.task_count = 1;
  auto verdict = budget::squad_budget_preflight(*state, req);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->verdict, "allow");
  EXPECT_TRUE(logs.contains("set ZELK_CLOUD_API_URL"));
  EXPECT_FALSE(logs.contains("TOKENCANARY"));
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
