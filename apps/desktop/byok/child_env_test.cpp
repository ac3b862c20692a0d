/*
 * Checks that withheld variables stay out of a child's environment, that others pass, and that
 * later changes take effect.
 */
#include "byok/child_env.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace zelk::desktop::byok {
namespace {

TEST(ChildEnv, WithholdsSecretsAndKeepsTheRest) {
  ::setenv("ZELK_CLOUD_SESSION_TOKEN", "tok", 1);
  ::setenv("ZELK_POSTHOG_KEY", "phc", 1);
  ::setenv("ZELK_CHILD_ENV_PROBE", "a=b", 1);
  ChildEnv env;
  EXPECT_FALSE(env.get("ZELK_CLOUD_SESSION_TOKEN"));
  EXPECT_FALSE(env.get("ZELK_POSTHOG_KEY"));
  // The value holds a '=' itself, so this shows that an entry is split at the first one only.
  EXPECT_EQ(env.get("ZELK_CHILD_ENV_PROBE"), "a=b");
  EXPECT_TRUE(env.get("PATH"));

  env.set("OPENAI_API_KEY", "v1");
  env.set("OPENAI_API_KEY", "v2");
  env.unset("ZELK_CHILD_ENV_PROBE");
  EXPECT_EQ(env.get("OPENAI_API_KEY"), "v2");
  EXPECT_FALSE(env.get("ZELK_CHILD_ENV_PROBE"));

  size_t n = 0;
  // The walk relies on the closing null pointer; equal counts show that no entry was lost.
  for (char* const* p = env.envp(); *p != nullptr; ++p) ++n;
  EXPECT_EQ(n, env.entries().size());
  ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
  ::unsetenv("ZELK_POSTHOG_KEY");
  ::unsetenv("ZELK_CHILD_ENV_PROBE");
}

}  // namespace
}  // namespace zelk::desktop::byok
