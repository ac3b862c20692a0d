/*
 * Draws 2000 random tokens and checks each for its length, its alphabet and against the earlier
 * ones.
 */
#include "zelk/shell/random_token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zelk::shell {
namespace {

TEST(RandomToken, UrlSafeAndNeverRepeated) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string token = random_token();
    ASSERT_EQ(token.size(), 22u) << token;  // 128 bits in base64url, unpadded
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    // insert reports false in second when the token is already in the set.
    EXPECT_TRUE(seen.insert(token).second) << token;
  }
}

}  // namespace
}  // namespace zelk::shell
