/*
 * Exercises the keychain functions against the real key store: storing, overwriting, reading and
 * deleting secrets, and the errors for absent entries and unusable account names. The fixture
 * gives each test its own account names and deletes the ones it may have stored afterwards.
 */
#include "byok/keychain.hpp"

#include <string>

#include <gtest/gtest.h>

#include "zelk/core/ulid.hpp"

namespace zelk::desktop::byok {
namespace {

// Each test works under an account prefix of its own in the real user keyring.
class Keychain : public ::testing::Test {
 protected:
  // A fresh ULID for each test keeps parallel runs and leftovers of an aborted run from colliding.
  std::string prefix = "test-" + core::Ulid::generate().to_string() + ":";
  std::string account(std::string_view name) const { return prefix + std::string(name); }
  // Only the names listed here are cleaned up, so a test that stores under another name must add
  // it. Names that were not stored do no harm, since deleting a missing entry succeeds.
  void TearDown() override {
    for (const char* n : {"a", "b", "provider:claude_code"}) (void)keychain_delete(account(n));
  }
};

TEST_F(Keychain, SetGetOverwriteDelete) {
  ASSERT_TRUE(keychain_set(account("a"), "first"));
  ASSERT_TRUE(keychain_set(account("b"), "other"));
  EXPECT_EQ(keychain_get(account("a")).value(), "first");
  ASSERT_TRUE(keychain_set(account("a"), "second"));
  EXPECT_EQ(keychain_get(account("a")).value(), "second");
  EXPECT_EQ(keychain_get(account("b")).value(), "other");

  ASSERT_TRUE(keychain_delete(account("a")));
  EXPECT_FALSE(keychain_get(account("a")));
  EXPECT_TRUE(keychain_delete(account("a"))) << "removing a missing entry is not an error";
  EXPECT_EQ(keychain_get(account("b")).value(), "other");
}

TEST_F(Keychain, BinarySafeSecret) {
  // The explicit length keeps the bytes after the NUL, which a plain literal conversion would cut
  // off.
  const std::string secret("a\0b\xff\n", 5);
  ASSERT_TRUE(keychain_set(account("a"), secret));
  EXPECT_EQ(keychain_get(account("a")).value(), secret);
}

TEST_F(Keychain, MissingEntryIsValidationOfByok) {
  struct Case {
    std::string account;
    std::string message;
  };
  // The provider: prefix is dropped from the message, other accounts stay whole.
  const Case cases[] = {
      {prefix + "nothing", "no key configured for " + prefix + "nothing"},
      {"provider:" + prefix + "x", "no key configured for " + prefix + "x"},
  };
  for (const auto& c : cases) {
    auto got = keychain_get(c.account);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), CommandError::validation("byok", c.message));
  }
}

TEST_F(Keychain, UnusableAccountIsEntryInit) {
  // An empty name, one with a NUL inside and one of 5000 characters must be refused for both
  // reading and writing, so nothing is left to clean up.
  const std::string accounts[] = {"", std::string("a\0b", 3), std::string(5000, 'x')};
  for (const auto& a : accounts) {
    auto got = keychain_get(a);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CommandErrorKind::Keyring);
    EXPECT_TRUE(got.error().display().starts_with("keyring: entry init: ")) << got.error().display();
    EXPECT_FALSE(keychain_set(a, "x"));
  }
}

}  // namespace
}  // namespace zelk::desktop::byok
