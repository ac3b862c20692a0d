#include "zelk/shell/grant_table.hpp"

#include <gtest/gtest.h>

namespace zelk::shell {
namespace {

constexpr const char* kCapability = R"({
  "identifier": "main",
  "windows": ["main"],
  "local": true,
  "commands": {"event": ["listen", "unlisten"], "fs": ["exists"]},
  "scopes": {"fs": {"allow": [{"path": "$APPDATA"}, {"path": "$APPDATA/**"}], "deny": []}}
})";

TEST(GrantTable, AllowsListedCommandsOnlyForTheMainWindowsOwnPages) {
  auto t = parse_capability(kCapability);
  ASSERT_TRUE(t) << t.error();
  // Two event commands plus one fs command make three; the scopes add none.
  EXPECT_EQ(t->size(), 3u);
  struct Case {
    const char* command;
    const char* window;
    bool own_origin;
    bool allowed;
  };
  // The refused rows vary the window, the origin, the command or its plugin. The last one adds a
  // trailing space, which shows that command names are compared exactly.
  const Case cases[] = {
      {"plugin:event|listen", "main", true, true},
      {"plugin:fs|exists", "main", true, true},
      {"plugin:event|listen", "other", true, false},
      {"plugin:event|listen", "main", false, false},
      {"plugin:fs|read_file", "main", true, false},
      {"plugin:shell|open", "main", true, false},
      {"plugin:event|listen ", "main", true, false},
  };
  for (const auto& c : cases) {
    auto r = t->check(c.command, c.window, c.own_origin);
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.window;
    if (!r) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.command + " not allowed by ACL");
    }
  }
  // Scopes are filed under the bare plugin name, not under a `plugin:fs|exists` style command.
  ASSERT_TRUE(t->global_scopes.contains("fs"));
  EXPECT_EQ(t->global_scopes["fs"].allow.size(), 2u);
}

TEST(GrantTable, RefusesMalformedCapabilities) {
  for (const char* bad : {"[]", R"({"windows": "main"})", R"({"windows": ["main"], "commands": {"fs": "exists"}})",
                          R"({"windows": ["main"], "commands": {"fs": ["exists", "exists"]}})",
                          R"({"windows": ["main"], "permissions": []})",
                          R"({"windows": ["main"], "scopes": {"fs": {"allow": {}}}})"}) {
    EXPECT_FALSE(parse_capability(bad)) << bad;
  }
  // Read by the strict rule: nothing after a NUL widens a grant, and a key is never read twice.
  const std::pair<std::string, std::string> strict[] = {
      {std::string(R"({"windows":["main"],"commands":{"fs":["exists"]}})") + std::string(1, '\0') +
           R"({"windows":["*"],"local":false})",
       "the capability file is not valid JSON: NUL byte at offset 49"},
      {R"({"windows":["main"],"local":true,"local":false,"commands":{"fs":["exists"]}})",
       "the capability file is not valid JSON: duplicate field `local`"},
      {R"({"windows":["main"],"commands":{"fs":["exists"],"fs":["remove"]}})",
       "the capability file is not valid JSON: duplicate field `fs`"},
  };
  for (const auto& [bad, error] : strict) {
    auto t = parse_capability(bad);
    ASSERT_FALSE(t) << bad;
    EXPECT_EQ(t.error(), error);
  }
}

TEST(GrantTable, WrongTypesAreReportedNamingTheKey) {
  // Each file has a single fault, so the message can only name the key under test. The webviews
  // object holding a string would pass an element-by-element check; only the array test catches
  // it.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"windows":["main"],"local":1})", "capability.local must be true or false"},
      {R"({"windows":["main"],"local":"yes"})", "capability.local must be true or false"},
      {R"({"windows":["main"],"identifier":7})", "capability.identifier must be a string"},
      {R"({"windows":["main"],"description":[]})", "capability.description must be a string"},
      {R"({"windows":[1]})", "capability.windows must be a list of window labels"},
      {R"({"windows":["main"],"webviews":"main"})", "capability.webviews must be a list of labels"},
      {R"({"windows":["main"],"webviews":{"a":"main"}})", "capability.webviews must be a list of labels"},
      {R"({"windows":["main"],"commands":[]})", "capability.commands must be an object"},
      {R"({"windows":["main"],"commands":{"fs":[1]}})", "capability.commands.fs must be a list"},
      {R"({"windows":["main"],"scopes":["fs"]})", "capability.scopes must be an object"},
      {R"({"windows":["main"],"scopes":"fs"})", "capability.scopes must be an object"},
      {R"({"windows":["main"],"scopes":{"fs":[]}})", "capability.scopes.fs must be an object"},
      {R"({"windows":["main"],"scopes":{"fs":{"deny":7}}})", "capability.scopes.fs.deny must be a list"},
  };
  for (const auto& [file, error] : cases) {
    auto t = parse_capability(file);
    ASSERT_FALSE(t) << file;
    EXPECT_EQ(t.error(), error) << file;
  }
  // A false local and a list of webviews are valid, so the type checks must let them through.
  auto remote = parse_capability(R"({"windows":["main"],"local":false,"webviews":["main"]})");
  ASSERT_TRUE(remote) << remote.error();
}

}  // namespace
}  // namespace zelk::shell
