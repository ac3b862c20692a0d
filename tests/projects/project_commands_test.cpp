// project_* commands on real repositories in a temporary HOME.
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "project_world.hpp"

namespace zelk::test::projects {
namespace {

// A successful reply gives null here, so checks on kind or details fail for a command that should
// have been refused but was not.
json err_of(const json& reply) { return reply.contains("err") ? reply["err"] : json(); }

// Registers one repository for each form of origin address and checks the stored row, the exclude
// file and the telemetry event that come out of it.
TEST(ProjectCommands, RegisterDetectsTheHostFromOrigin) {
  World w;
  struct Case {
    std::string name;
    std::optional<std::string> url;  // nullopt: no origin at all
    json provider;
    json owner, repo;
  };
  // Host names are matched without case and stored in lower case. An unknown host counts as
  // self-hosted and keeps its port but not its credentials. The last path segment is the
  // repository and all before it the owner, so group/sub/tool gives "group/sub" and "tool"; a path
  // with one segment gives neither, and no provider.
  const Case cases[] = {
      {"gh", "https://github.com/acme/tool.git", {{"kind", "git_hub"}}, "acme", "tool"},
      {"gl", "git@GitLab.com:group/sub/tool.git", {{"kind", "git_lab"}}, "group/sub", "tool"},
      {"bb", "ssh://git@bitbucket.org:22/team/repo.git", {{"kind", "bitbucket"}}, "team", "repo"},
      {"self", "https://ci:pw@Git.Corp.Example:8443/a/b.git", {{"kind", "git_lab_self_hosted"}, {"host", "git.corp.example:8443"}},
       "a", "b"},
      {"short", "https://github.com/tool", nullptr, nullptr, nullptr},
      {"none", std::nullopt, nullptr, nullptr, nullptr},
      // An overlong encoding is not UTF-8: no host is read from it.
      {"overlong", "https://github.com/ac\xC0\xAFme/tool.git", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepoOptions opts;
    opts.with_origin = c.url.has_value();
    opts.origin_url = c.url;
    const auto dir = w.make_repo(c.name, opts);
    auto p = w.ok("project_register", {{"params", {{"path", dir.string()}}}});
    EXPECT_EQ(p["gitProvider"], c.provider);
    EXPECT_EQ(p["gitOwner"], c.owner);
    EXPECT_EQ(p["gitRepo"], c.repo);
    EXPECT_EQ(p["path"], dir.string());
    EXPECT_EQ(p["name"], c.name);
    EXPECT_EQ(p["branchProtectionEnabled"], true);
    EXPECT_EQ(p["quickModeEnabled"], false);
    // The time is serialized as an array of nine parts; for a JSON string size() would be 1.
    EXPECT_EQ(p["createdAt"].size(), 9u);
    EXPECT_EQ(read_file(dir / ".git" / "info" / "exclude").ends_with("\n.zelk/\n.zelk/worktrees/\n"), true);
    EXPECT_FALSE(fs::exists(dir / ".gitignore"));
    // The lines go to .git/info/exclude, which git does not track, so the user sees no changed
    // file.
    EXPECT_EQ(git_ok(dir, {"status", "--porcelain"}), "") << "registering leaves the working tree clean";
  }
  // A bare origin on disk is a local path: self-hosted with an empty host.
  auto local = w.ok("project_register", {{"params", {{"path", w.make_repo("local").string()}}}});
  EXPECT_EQ(local["gitProvider"], json({{"kind", "git_lab_self_hosted"}, {"host", ""}}));

  auto events = w.telemetry().named("project_registered");
  // Seven cases and the local repository make eight events, in the order of registration: index 3
  // is the self-hosted case and index 5 the one without an origin.
  ASSERT_EQ(events.size(), 8u);
  // The event is compared whole, so a path, host or owner added to it would fail here.
  EXPECT_EQ(events[0].properties, nlohmann::json({{"has_remote", true}, {"provider", "github"}}));
  EXPECT_EQ(events[3].properties, nlohmann::json({{"has_remote", true}, {"provider", "gitlab_self_hosted"}}));
  EXPECT_EQ(events[5].properties, nlohmann::json({{"has_remote", false}, {"provider", nullptr}}));
}

// A work tree whose .git is a file (a separate git directory): the lines go to that
// directory's own info/exclude, and a tracked .gitignore is left as it was.
TEST(ProjectCommands, RegisterWritesTheExcludeFileBehindAGitFile) {
  World w;
  const fs::path dir = w.home() / "split";
  const fs::path gitdir = w.home() / "split.git";
  fs::create_directories(dir);
  // With this option git puts the repository data in the given folder and leaves a plain .git file
  // that points to it. Code that takes .git for a folder would not find info/exclude.
  git_ok(dir, {"init", "-q", "-b", "main", "--separate-git-dir", gitdir.string()});
  // There is no newline at the end, so even a tidy-up of this file would show in the comparison
  // below.
  write_file(dir / ".gitignore", "node_modules/");
  git_ok(dir, {"add", ".gitignore"});
  git_ok(dir, {"commit", "-q", "-m", "initial"});
  ASSERT_TRUE(fs::is_regular_file(dir / ".git"));
  w.ok("project_register", {{"params", {{"path", dir.string()}}}});
  EXPECT_EQ(read_file(dir / ".gitignore"), "node_modules/");
  EXPECT_TRUE(read_file(gitdir / "info" / "exclude").ends_with("\n.zelk/\n.zelk/worktrees/\n"));
  // With --ignored git also lists files hidden by the exclude lines, so the empty output shows
  // that registering itself created nothing in the work tree.
  EXPECT_EQ(git_ok(dir, {"status", "--porcelain", "--ignored"}), "");
  write_file(dir / ".zelk" / "worktrees" / "x", "y");
  EXPECT_EQ(git_ok(dir, {"status", "--porcelain"}), "") << "the lines take effect";
}

// Each refusal is a validation error on the field "path", and after all of them there must be no
// row and no changed exclude file.
TEST(ProjectCommands, RegisterRefusals) {
  World w;
  const auto repo = w.make_repo("repo");
  fs::create_directories(repo / "sub");
  write_file(w.home() / "plain.txt", "x");
  fs::create_directories(w.home() / "notrepo");
  // The name starts with the whole text of the home path but lies beside it. A check that compares
  // plain string prefixes would accept it; one that compares path components does not.
  const fs::path sibling = w.home().string() + "-sibling";
  fs::create_directories(sibling);
  // JSON text cannot carry this folder name, so the link below, whose own name is valid, brings
  // the command to it. The error then comes from the resolved path.
  w.make_repo("bad\xff");
  fs::create_symlink(w.home() / "bad\xff", w.home() / "badlink");

  struct Case {
    std::string path;
    std::string message_prefix;
  };
  // The first case leads back to a valid repository and is still refused, so the test is on the
  // spelling. The tilde is not expanded, and a folder inside a repository is not accepted in place
  // of its root.
  const Case cases[] = {
      {(repo / ".." / "repo").string(), "path must not contain `..`"},
      {"../x", "path must not contain `..`"},
      {"", "path not found or inaccessible: "},
      {(w.home() / "missing").string(), "path not found or inaccessible: No such file or directory"},
      {"~/repo", "path not found or inaccessible: "},
      {sibling.string(), "path must be under user's home directory"},
      {"/tmp", "path must be under user's home directory"},
      {(w.home() / "plain.txt").string(), "not a git repository: "},
      {(w.home() / "notrepo").string(), "not a git repository: "},
      {(repo / "sub").string(), "not a git repository: "},
      {(w.home() / "badlink").string(), "path is not valid UTF-8: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = err_of(w.call("project_register", {{"params", {{"path", c.path}}}}));
    EXPECT_EQ(e["kind"], "validation");
    EXPECT_EQ(e["details"]["field"], "path");
    EXPECT_TRUE(e["details"]["message"].get<std::string>().starts_with(c.message_prefix)) << e.dump();
  }
  // It lies outside the temporary home, so the test removes it itself.
  fs::remove_all(sibling);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(read_file(repo / ".git" / "info" / "exclude").find(".zelk/"), std::string::npos)
      << "nothing is written before the checks pass";

  // Argument shape errors are refused before the command runs.
  auto plain = err_of(w.call("project_register", {{"params", {{"name", "x"}}}}));
  // A wrong shape of arguments gives a plain string, not the object with kind and details that the
  // command's own refusals return.
  ASSERT_TRUE(plain.is_string());
  EXPECT_TRUE(plain.get<std::string>().starts_with("invalid args `params` for command `project_register`"));
}

// The exclude file is replaced by a link to a file elsewhere. The command must not write through
// the link, and since the lines cannot be added, the project must not be stored either.
TEST(ProjectCommands, UnwritableExcludeFileLeavesNoRow) {
  World w;
  const auto repo = w.make_repo("repo");
  write_file(w.home() / "elsewhere", "keep\n");
  // The link can be created only when the name is free, so the existing file goes first.
  fs::remove(repo / ".git" / "info" / "exclude");
  fs::create_symlink(w.home() / "elsewhere", repo / ".git" / "info" / "exclude");
  auto e = err_of(w.call("project_register", {{"params", {{"path", repo.string()}}}}));
  EXPECT_EQ(e["kind"], "io");
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM project"), 0);
  EXPECT_EQ(read_file(w.home() / "elsewhere"), "keep\n");
}

// Checks one rule in two ways: other spellings of a registered path one after another, then the
// same path from several threads at once.
TEST(ProjectCommands, OnePathRegistersOnce) {
  World w;
  const auto repo = w.make_repo("repo");
  fs::create_symlink(repo, w.home() / "alias");
  // The slash at the end is accepted, and the given name is stored as it is, blanks included.
  w.ok("project_register", {{"params", {{"path", repo.string() + "/"}, {"name", "  padded  "}}}});
  EXPECT_EQ(w.scalar("SELECT name FROM project"), "  padded  ");
  // Every other spelling of it is refused in words of our own, never by the table's constraint.
  const json already = {{"kind", "conflict"}, {"message", "conflict: this repository is already registered"}, {"details", nullptr}};
  // Two of these spellings contain "..", which for an unregistered repository is a validation
  // error. Here they earn the conflict, so the lookup of known projects comes before that check.
  for (auto spelling : {repo.string(), (w.home() / "alias").string(), repo.string() + "/./",
                        (repo / ".." / "repo").string(), (w.home() / "." / "alias" / "").string(),
                        (repo / ".git" / "..").string()}) {
    EXPECT_EQ(err_of(w.call("project_register", {{"params", {{"path", spelling}}}})), already) << spelling;
  }
  const auto exclude = read_file(repo / ".git" / "info" / "exclude");
  // The longer line for worktrees does not contain the searched text, so equal positions mean that
  // the short line was not added a second time.
  EXPECT_EQ(exclude.find(".zelk/\n"), exclude.rfind(".zelk/\n")) << "appended once";

  // Racing registrations of one directory: the unique path decides, and the losers read the same refusal.
  const auto other = w.make_repo("other");
  // Created at full size, because each thread writes through a reference to its own element;
  // growing the vector later would leave those references dangling.
  std::vector<json> replies(4);
  std::vector<std::thread> threads;
  for (auto& r : replies) {
    threads.emplace_back([&w, &r, &other] { r = w.call("project_register", {{"params", {{"path", other.string()}, {"name", nullptr}}}}); });
  }
  // The replies may be read only after the threads have ended.
  for (auto& t : threads) t.join();
  int ok = 0;
  for (const auto& r : replies) {
    if (r.contains("ok")) {
      ++ok;
      // A null name counts as not given, and the folder's name is used.
      EXPECT_EQ(r["ok"]["name"], "other");
    } else {
      EXPECT_EQ(r["err"], already) << r.dump();
    }
  }
  EXPECT_EQ(ok, 1);
  // One row for the first repository and one for the raced one.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM project"), 2);
}

TEST(ProjectCommands, ListUnregisterAndFlags) {
  World w;
  const auto a = w.register_repo("a");
  const auto b = w.register_repo("b");
  const auto sq = w.create_squad(a, {"t1"});
  ASSERT_FALSE(sq.empty());

  // updated_at has to differ for the order to be certain: the list puts the latest change first,
  // and two writes within one millisecond could tie.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_EQ(w.ok("project_set_quick_mode", {{"projectId", a}, {"enabled", true}}), nullptr);
  auto list = w.ok("project_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], a) << "the setter moves updated_at";
  EXPECT_EQ(list[0]["quickModeEnabled"], true);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a later updated_at
  w.ok("project_set_branch_protection_enabled", {{"projectId", b}, {"enabled", false}});
  list = w.ok("project_list");
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[0]["branchProtectionEnabled"], false);

  // Well-formed ids that match nothing (stored ids are upper case) change nothing.
  std::string lower = a;
  // The cast to unsigned char is required, as tolower is undefined for negative values.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(w.ok("project_unregister", {{"projectId", lower}}), nullptr);
  EXPECT_EQ(w.ok("project_set_quick_mode", {{"projectId", lower}, {"enabled", false}}), nullptr);
  // The flag set earlier is still on, so the lower-case id did not reach the row although both
  // calls reported success.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM project WHERE quick_mode_enabled = 1"), 1);

  // A ULID has 26 characters. These are empty, one short, one too long, 26 with the letter I,
  // which the alphabet leaves out, and 26 counting a leading blank, which must not be trimmed.
  for (const char* bad : {"", "01ARZ3NDEKTSV4RRFFQ69G5FA", "01ARZ3NDEKTSV4RRFFQ69G5FAVX", "01ARZ3NDEKTSV4RRFFQ69G5FAI",
                          " 01ARZ3NDEKTSV4RRFFQ69G5FA"}) {
    auto e = err_of(w.call("project_unregister", {{"projectId", bad}}));
    EXPECT_EQ(e["details"], json({{"field", "project_id"}, {"message", "project_id is not a valid ULID"}})) << bad;
  }

  // Unregistering removes its squads and tasks; repository and worktrees stay on disk.
  EXPECT_EQ(w.ok("project_unregister", {{"projectId", a}}), nullptr);
  // No command removed the squad or its task; they go with the project they belong to.
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM squad"), 0);
  EXPECT_EQ(w.count("SELECT COUNT(*) FROM task"), 0);
  EXPECT_TRUE(fs::exists(w.home() / "a" / ".git"));
  EXPECT_EQ(w.ok("project_list").size(), 1u);
}

// Writes the times straight into the tables, past the commands, and expects an error that names
// table and column instead of a wrong or clamped date.
TEST(ProjectCommands, StoredTimesOutsideTheDateSpanAreRefusedNotShown) {
  World w;
  const auto a = w.register_repo("a");
  const auto sq = w.create_squad(a, {"t1"});
  ASSERT_FALSE(sq.empty());
  // Rows can arrive from a cloud pull: a time no date-time can hold is a refusal.
  ASSERT_TRUE(w.state().db->execute("UPDATE task SET updated_at = ?1", {std::numeric_limits<int64_t>::min()}));
  // The squad is sound; the bad time is in its task, and that is enough to refuse the whole reply.
  EXPECT_EQ(err_of(w.call("squad_get", {{"id", sq}}))["details"]["field"], "task.updated_at");
  // Read as Unix milliseconds, this is the first instant of the year 10000, one past the last date
  // with a four-digit year.
  ASSERT_TRUE(w.state().db->execute("UPDATE project SET created_at = 253402300800000"));
  // One bad row refuses the list as a whole; it is not left out silently. The message repeats the
  // stored number, so the row can be found.
  EXPECT_EQ(err_of(w.call("project_list"))["details"],
            json({{"field", "project.created_at"}, {"message", "created_at out of range in project: 253402300800000"}}));
}

}  // namespace
}  // namespace zelk::test::projects
