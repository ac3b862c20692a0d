/*
 * Sets up throwaway git folders and database state for tests that need real files and rows. A test
 * opens a pool over a new file with the schema applied, then builds the row writer on it. Its
 * constructor inserts the project and squad that later task rows refer to, and the task ids it
 * hands back are what declared resources are attached to. Failures surface as gtest expectations,
 * so the helpers belong inside a running test.
 */
#pragma once

// Test helpers: a temporary folder and a migrated database file with rows written
// directly.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/db_pool.hpp"
#include "db/migrator.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/testing/git.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::desktop::conflict::testing {

using zelk::testing::TempDir;
using zelk::testing::write_file;

// Runs `git` in `dir` with a fixed identity and no user or system configuration.
inline std::string git(const std::filesystem::path& dir, const std::string& args) {
  // A non-zero exit is recorded as a non-fatal failure together with the command's output, and the
  // caller still gets that output.
  const auto run = zelk::testing::run_test_git(dir, args);
  EXPECT_EQ(run.status, 0) << "git " << args << "\n" << run.output;
  return run.output;
}

inline std::shared_ptr<db::DbPool> migrated_pool(const std::filesystem::path& file) {
  auto pool = db::DbPool::open(file);
  EXPECT_TRUE(pool.has_value());
  auto lease = (*pool)->acquire();
  EXPECT_TRUE(lease.has_value());
  auto m = db::migrate((*lease)->raw(), db::embedded_migrations());
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error());
  return *pool;
}

// Rows of one squad, written straight into the tables.
class SquadRows {
 public:
  // The pool is held by reference and must outlive this object.
  SquadRows(db::DbPool& pool, const std::string& project_path)
      : pool_(pool), project_(core::Ulid::generate().to_string()), squad_(core::Ulid::generate()) {
    const int64_t now = core::now_ms();
    // One project per path; several squads may share it.
    exec("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, ?3, ?3) "
         "ON CONFLICT(path) DO NOTHING",
         {project_, project_path, now});
    // When the path already had a project, the insert did nothing and the id generated above is in
    // no row. Reading the id back makes the squad point at the stored project.
    auto row = pool_.query_one("SELECT id FROM project WHERE path = ?1", {project_path});
    EXPECT_TRUE(row.has_value());
    if (row) project_ = *row->text(0);
    exec("INSERT INTO squad (id, project_id, name, source_branch, created_at) VALUES (?1, ?2, 's', 'main', ?3)",
         {squad_.to_string(), project_, now});
  }

  const core::Ulid& squad() const { return squad_; }

  std::string add_task(std::string name, std::string prompt = "", std::string worktree = "/nonexistent") {
    return add_task_with_id(core::Ulid::generate().to_string(), std::move(name), std::move(prompt),
                            std::move(worktree));
  }

  std::string add_task_with_id(std::string id, std::string name, std::string prompt, std::string worktree) {
    // Positions count up from 0 in the order tasks are added.
    exec("INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, position, "
         "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'claude_code', ?5, 'zelk/b', ?6, 0, 0)",
         {id, squad_.to_string(), name, prompt, worktree, position_++});
    return id;
  }

  // Pass an id when a test depends on its value or order.
  void declare(const std::string& task, std::string path, std::string intent, bool glob = false,
               std::string id = core::Ulid::generate().to_string()) {
    exec("INSERT INTO declared_resource (id, task_id, path, intent, glob, exclusive, declared_at) "
         "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)",
         {id, task, path, intent, glob, core::now_ms()});
  }

  void exec(std::string_view sql, std::initializer_list<db::SqlParam> params) {
    // A failed ASSERT returns from this function alone, so the calling test carries on after the
    // failure is recorded.
    auto r = pool_.execute(sql, params);
    ASSERT_TRUE(r.has_value()) << r.error().message;
  }

 private:
  db::DbPool& pool_;
  std::string project_;
  core::Ulid squad_;
  int position_ = 0;
};

}  // namespace zelk::desktop::conflict::testing
