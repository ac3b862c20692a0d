/*
 * Tests the file scope, the fs plugin built on it and the lookup of the application's folders. The
 * scope and plugin tests each build a fresh Home, a temporary directory with real files and links,
 * because resolving links needs an actual file system. The plugin is driven through call(), which
 * wraps a command as an Invocation and hands back the reply as a success flag and parsed JSON.
 */
#include "zelk/shell/builtin_plugins.hpp"
#include "zelk/shell/fs_scope.hpp"

#include "zelk/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zelk::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Grants each folder twice, as the folder itself and as everything below it.
ScopeValues app_scope() {
  ScopeValues v;
  for (const char* base : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    v.allow.push_back(json{{"path", base}});
    v.allow.push_back(json{{"path", std::string(base) + "/**"}});
  }
  return v;
}

// A HOME with the application's folders, a file and a link out of them, and one outside.
struct Home {
  // Must stay declared before `dirs`, whose initializer reads this path through the lambda. HOME
  // is the only variable the lambda answers, so XDG settings of the machine running the test have
  // no effect.
  testing::TempDir tmp{"zelk-fs-scope"};
  AppDirs dirs = AppDirs::for_identifier("dev.zelk.test", [this](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "HOME") return tmp.path().native();
    return std::nullopt;
  });
  Home() {
    // Creates the data folder too, as the parent of `logs`. The config folder is left out on
    // purpose: one case below checks a path that does not exist yet.
    fs::create_directories(dirs.local_data / "logs");
    fs::create_directories(dirs.cache);
    fs::create_directories(tmp.path() / "secrets");
    std::ofstream(tmp.path() / "secrets" / "key") << "k";
    std::ofstream(dirs.local_data / "note.txt") << "hello";
    // `out` leads from the data folder to `secrets`, outside the scope; `in` leads from the cache
    // to the note, which stays inside.
    fs::create_directory_symlink(tmp.path() / "secrets", dirs.local_data / "out");
    fs::create_symlink(dirs.local_data / "note.txt", dirs.cache / "in");
  }
  std::string home() const { return tmp.path().native(); }
  std::string data() const { return dirs.local_data.native(); }
};

TEST(FsScope, NeitherDotDotNorASymlinkLeavesTheAppFolders) {
  Home h;
  FsScope scope(app_scope(), h.dirs);
  struct Case {
    std::string path;
    bool allowed;
  };
  // With data at HOME/.local/share/dev.zelk.test, three `..` steps lead back to HOME and on to
  // `secrets/key`. The case ending in "x" names a sibling, dev.zelk.testx, which shares the
  // folder's text as a prefix but is not below it.
  const Case cases[] = {
      {h.data(), true},
      {h.data() + "/note.txt", true},
      {h.data() + "/not/yet/there.txt", true},
      {h.data() + "//./logs/", true},
      {h.dirs.config.native(), true},  // a folder that does not exist yet
      {h.dirs.cache.native() + "/in", true},  // a link that stays inside
      {h.home(), false},
      {h.home() + "/secrets/key", false},
      {h.data() + "/../../../secrets/key", false},
      {h.data() + "/logs/../../" + h.dirs.local_data.filename().native() + "x", false},
      {h.data() + "/out/key", false},  // through the link out
      {h.data() + "/out", false},
      {h.data() + "/out/../note.txt", true},  // read as written: note.txt beside `out`, never the link's parent
      {"relative/path", false},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) {
    auto r = scope.check(c.path);
    EXPECT_EQ(r.has_value(), c.allowed) << c.path;
    // The error is read only when there is one; a wrongly allowed path has already failed the line
    // above.
    if (!c.allowed && !r) {
      EXPECT_EQ(r.error(), "forbidden path: " + c.path);
    }
  }
  // lstat looks at a link itself, which lies inside.
  EXPECT_TRUE(scope.check(h.data() + "/out", /*follow_last=*/false));
  // What passes is the path the command works on.
  EXPECT_EQ(*scope.check(h.dirs.cache.native() + "/in"), h.dirs.local_data / "note.txt");
}

struct Call {
  std::string command;
  json args;
};

// The reply has to come before invoke() returns, since the lambda writes to a local by reference.
// Without a reply the result stays false with null, which equals none of the expected answers.
std::pair<bool, json> call(Plugin& plugin, const Call& c) {
  std::pair<bool, json> out{false, nullptr};
  Invocation inv;
  inv.command = "plugin:fs|" + c.command;
  inv.args_json = c.args.dump();
  inv.reply = Reply::to([&](bool ok, std::string text) { out = {ok, json::parse(text)}; });
  plugin.invoke(c.command, std::move(inv));
  return out;
}

TEST(FsPlugin, AnswersTheMetadataQueriesInsideTheScopeAndRefusesTheRest) {
  Home h;
  auto plugin = make_fs_plugin(app_scope(), h.dirs);
  const std::string note = h.data() + "/note.txt";

  EXPECT_EQ(call(*plugin, {"exists", {{"path", h.data()}}}), std::pair(true, json(true)));
  EXPECT_EQ(call(*plugin, {"exists", {{"path", h.data() + "/nothing"}}}), std::pair(true, json(false)));
  // A relative path is accepted here because `baseDir` names the folder it starts from.
  EXPECT_EQ(call(*plugin, {"exists", {{"path", "note.txt"}, {"options", {{"baseDir", "AppLocalData"}}}}}),
            std::pair(true, json(true)));
  auto stat = call(*plugin, {"stat", {{"path", note}}});
  ASSERT_TRUE(stat.first) << stat.second;
  EXPECT_EQ(stat.second["size"], 5);
  EXPECT_EQ(stat.second["isFile"], true);
  auto lstat = call(*plugin, {"lstat", {{"path", h.data() + "/out"}}});
  ASSERT_TRUE(lstat.first) << lstat.second;
  EXPECT_EQ(lstat.second["isSymlink"], true);
  // The folder's size is the five bytes of "hello". Following `out` would add the one byte of
  // `key` and give 6.
  EXPECT_EQ(call(*plugin, {"size", {{"path", h.data()}}}), std::pair(true, json(5)));
  auto dir = call(*plugin, {"read_dir", {{"path", h.data()}}});
  ASSERT_TRUE(dir.first) << dir.second;
  // The three entries are `logs`, `note.txt` and `out`; the link is listed although its target is
  // out of scope.
  EXPECT_EQ(dir.second.size(), 3u);

  // Covers three kinds of refusal: paths outside the scope, arguments that are missing or
  // malformed, and requests that pass the checks but fail on the resource or file itself.
  const std::pair<Call, std::string> refused[] = {
      {{"exists", {{"path", h.home()}}}, "forbidden path: " + h.home()},
      {{"stat", {{"path", h.data() + "/out/key"}}}, "forbidden path: " + h.data() + "/out/key"},
      {{"read_dir", {{"path", h.data() + "/.."}}}, "forbidden path: " + h.data() + "/.."},
      {{"stat", json::object()}, "invalid args `path` for command `stat`: command stat missing required key path"},
      {{"exists", {{"path", 7}}}, "invalid args `path` for command `exists`: invalid type: integer `7`, expected a string"},
      {{"exists", {{"path", "x"}, {"options", {{"baseDir", "Home"}}}}},
       "invalid args `options` for command `exists`: unknown variant `Home`, expected one of `AppConfig`, "
       "`AppData`, `AppLocalData`, `AppCache`, `AppLog`"},
      {{"fstat", {{"rid", 3}}}, "resource id 3 is not open"},
      {{"stat", {{"path", h.data() + "/nothing"}}}, h.data() + "/nothing: No such file or directory"},
  };
  for (const auto& [c, text] : refused) EXPECT_EQ(call(*plugin, c), std::pair(false, json(text))) << c.command;

  // Repeated keys are refused like the desktop commands' arguments.
  bool ok = true;
  std::string text;
  Invocation inv;
  // Written by hand because a json object cannot hold the same key twice.
  inv.args_json = R"({"path":")" + h.data() + R"(","path":"/etc"})";
  inv.reply = Reply::to([&](bool o, std::string t) { ok = o, text = std::move(t); });
  plugin->invoke("exists", std::move(inv));
  EXPECT_FALSE(ok);
  // The inner quotes belong to the expected text: the error arrives as a JSON string and is not
  // parsed here.
  EXPECT_EQ(text, R"("invalid args `path` for command `exists`: duplicate field `path`")");
}

// The absolute config variable is used, the relative cache variable is ignored in favour of the
// default under HOME, and the unset data variable gets its default as well.
TEST(AppDirs, FollowTheXdgVariablesUnderTheIdentifier) {
  auto env = [](const char* name) -> std::optional<std::string> {
    const std::string_view n = name;
    if (n == "HOME") return "/home/u";
    if (n == "XDG_CONFIG_HOME") return "/cfg";
    if (n == "XDG_CACHE_HOME") return "relative/ignored";
    return std::nullopt;
  };
  auto d = AppDirs::for_identifier("dev.zelk.desktop", env);
  EXPECT_EQ(d.config, "/cfg/dev.zelk.desktop");
  EXPECT_EQ(d.data, "/home/u/.local/share/dev.zelk.desktop");
  EXPECT_EQ(d.local_data, d.data);
  EXPECT_EQ(d.cache, "/home/u/.cache/dev.zelk.desktop");
  EXPECT_EQ(d.log, "/home/u/.local/share/dev.zelk.desktop/logs");
}

}  // namespace
}  // namespace zelk::shell
