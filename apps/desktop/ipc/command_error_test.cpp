/*
 * Pins the exact JSON text a CommandError is sent as, and the wire name of each kind. One table
 * pairs an error from each factory with what to_json() must dump, and a second test walks the enum
 * by number against a list of names. Both compare whole strings, so a changed prefix, a reordered
 * key or a moved enumerator fails here.
 */
#include "ipc/command_error.hpp"

#include <gtest/gtest.h>

namespace zelk::desktop {
namespace {

TEST(CommandError, EveryVariantSerialises) {
  struct Case {
    CommandError error;
    const char* json;
  };
  // The prefix in message is not always the wire name: git writes "git2: " and git_host writes
  // "git host: ". Details stays null except for validation, where it repeats the bare message
  // without the prefix. The SqlError row shows that its code, 19, does not reach the JSON.
  const Case cases[] = {
      {CommandError::io("disk full"), R"({"kind":"io","message":"io: disk full","details":null})"},
      {CommandError::db("locked"), R"({"kind":"db","message":"db: locked","details":null})"},
      {CommandError::shell("no window"), R"({"kind":"shell","message":"shell: no window","details":null})"},
      {CommandError::keyring("get: x"), R"({"kind":"keyring","message":"keyring: get: x","details":null})"},
      {CommandError::git("bad ref"), R"({"kind":"git","message":"git2: bad ref","details":null})"},
      {CommandError::git_host("404"), R"({"kind":"git_host","message":"git host: 404","details":null})"},
      {CommandError::http("timeout"), R"({"kind":"http","message":"http: timeout","details":null})"},
      {CommandError::type_export("x"), R"({"kind":"type_export","message":"type export: x","details":null})"},
      {CommandError::not_implemented("task_set_column"),
       R"({"kind":"not_implemented","message":"not implemented yet: task_set_column","details":null})"},
      {CommandError::validation("task_id", "task_id is not a valid ULID"),
       R"({"kind":"validation","message":"validation failed on `task_id`: task_id is not a valid ULID","details":{"field":"task_id","message":"task_id is not a valid ULID"}})"},
      {CommandError::missing_binary("claude"),
       R"({"kind":"missing_binary","message":"missing binary on PATH: claude","details":null})"},
      {CommandError::internal("boom"), R"({"kind":"internal","message":"internal: boom","details":null})"},
      {CommandError::conflict("dirty"), R"({"kind":"conflict","message":"conflict: dirty","details":null})"},
      {CommandError::from_core(core::CoreError::validation("task_id", "no running task with that id")),
       R"({"kind":"core","message":"core: validation failed for task_id: no running task with that id","details":null})"},
      {CommandError::db_row_not_found(),
       R"({"kind":"db","message":"db: no rows returned by a query that expected to return at least one row","details":null})"},
      {CommandError::db(core::SqlError{19, "FOREIGN KEY constraint failed"}),
       R"({"kind":"db","message":"db: FOREIGN KEY constraint failed","details":null})"},
  };
  for (const auto& c : cases) {
    // The comparison is on dumped text, so key order counts: ordered_json keeps kind, message,
    // details as inserted.
    EXPECT_EQ(c.error.to_json().dump(), c.json);
  }
}

TEST(CommandError, KindTextsInDeclarationOrder) {
  const char* expected[] = {"io",     "db",         "shell",      "keyring",  "git",      "git_host", "http",
                            "type_export", "not_implemented", "validation", "missing_binary", "internal",
                            "conflict", "core"};
  // The bound is the last enumerator, so Core has to stay last for the loop to reach each kind.
  // Index 5, for example, is GitHost and must give "git_host".
  for (int i = 0; i <= static_cast<int>(CommandErrorKind::Core); ++i) {
    EXPECT_EQ(command_error_kind_text(static_cast<CommandErrorKind>(i)), expected[i]);
  }
}

}  // namespace
}  // namespace zelk::desktop
