/*
 * Pins how check_command classifies shell command lines and how command_check_json prints the
 * verdict. One table runs each command through the checker and compares the verdict and reason
 * code; a second test fixes the exact JSON text. The rows act as a contract on case, spacing and
 * rule order, so a change in matching shows up as a failing row.
 */
#include "quick_mode/risk_rules.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop::quick_mode {
namespace {

struct Case {
  std::string_view command;
  const char* reason;  // nullptr: allowed
};

// Some rows match two rules and so fix their order: "rm db/migrations/001.sql" is both a deletion
// and a migration path, and file_delete has to win. Others fix how loosely a rule matches: "cargo
// installer" is refused because it begins like "cargo install", while "rmdir x" is allowed
// although it begins with rm.
TEST(RiskRules, FirstMatchingRuleDecides) {
  const Case cases[] = {
      {"rm -rf build", "file_delete"},
      {"RM -rf build", "file_delete"},
      {"del x", "file_delete"},
      {"remove-item x", "file_delete"},
      {"  rm x", "file_delete"},
      {"\xe3\x80\x80rm\xc2\xa0x", "file_delete"},  // ideographic and no-break spaces split words
      {"/bin/rm x", nullptr},
      {"rmdir x", nullptr},
      {"sudo rm -rf /", "sudo"},
      {"doas ls", "sudo"},
      {"git push --force origin main", "force_push"},
      {"GIT PUSH --FORCE", "force_push"},
      {"git push --force-with-lease", "force_push"},
      {"git push -f", nullptr},
      {" git push --force", nullptr},
      {"git rebase -i HEAD~3", "rebase"},
      {"git pull --rebase", nullptr},
      {"git -C repo rebase main", nullptr},
      {"git reset --hard HEAD~1", "reset_hard"},
      {"git reset --soft HEAD~1", nullptr},
      {"psql -f db/migrations/001.sql", "migrations_write"},
      {"cat migration/002.SQL", "migrations_write"},
      {"migrations/1.sql", "migrations_write"},
      {"cat premigrations/001.sql", nullptr},
      {"cat premigrations/x migrations/001.sql", nullptr},  // only the first occurrence counts
      {"psql -f db/migrations/001.sql.bak", nullptr},
      {"rm db/migrations/001.sql", "file_delete"},
      {"cargo install ripgrep", "pkg_install_global"},
      {"cargo installer", "pkg_install_global"},
      {"npm install -g typescript", "pkg_install_global"},
      {"pnpm add -g x", "pkg_install_global"},
      {"pnpm install -g x", "pkg_install_global"},
      {"pip install --user requests", "pkg_install_global"},
      {"npm install lodash", nullptr},
      {"pip install requests", nullptr},
      {"pnpm install", "pkg_install_with_hooks"},
      {"pnpm install --ignore-scripts", nullptr},
      {"npm install", nullptr},
      {"runas /user:admin cmd", "admin_windows"},
      {"runasx", "admin_windows"},
      {"Start-Process pwsh -Verb RunAs", "admin_windows"},
      {"Start-Process pwsh", nullptr},
      {"", nullptr},
      {" \t\n\xe2\x80\xa8", nullptr},
      {"ls -la", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = check_command(c.command);
    // The branch also keeps a null reason out of the comparison below.
    if (c.reason) {
      EXPECT_FALSE(r.allowed) << c.command;
      // value_or turns a refusal without a reason into a readable mismatch instead of a read of an
      // empty optional.
      EXPECT_EQ(r.reason.value_or("<none>"), c.reason) << c.command;
    } else {
      EXPECT_TRUE(r.allowed) << c.command;
      EXPECT_FALSE(r.reason.has_value()) << c.command;
    }
  }
}

// Comparing the dumped text makes key order count, and an allowed command must still carry
// "reason" as an explicit null.
TEST(RiskRules, JsonKeysInOrderWithNullReason) {
  EXPECT_EQ(command_check_json(check_command("ls")).dump(), R"({"allowed":true,"reason":null})");
  EXPECT_EQ(command_check_json(check_command("doas ls")).dump(), R"({"allowed":false,"reason":"sudo"})");
}

}  // namespace
}  // namespace zelk::desktop::quick_mode
