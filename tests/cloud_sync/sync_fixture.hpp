#pragma once

// A real desktop state on a migrated SQLite file in a temporary directory, the
// cloud stand-in, and the session token in the environment.

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cloud_stand_in.hpp"
#include "db/db_pool.hpp"
#include "state/app_state.hpp"
#include "state/boot.hpp"
#include "state/runtime.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/testing/temp_dir.hpp"

namespace zelk::test {

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::BootOptions opts;
    opts.db_path = dir.path() / "db.sqlite";
    opts.command_threads = 2;
    auto booted = desktop::boot_app_state(std::move(opts));
    ASSERT_TRUE(booted) << booted.error().message;
    state = *booted;
    ::setenv("ZELK_CLOUD_SESSION_TOKEN", kTokenCanary.c_str(), 1);
    ::setenv("ZELK_CLOUD_API_URL", cloud.base().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZELK_CLOUD_SESSION_TOKEN");
    ::unsetenv("ZELK_CLOUD_API_URL");
    // gtest runs TearDown even after a fatal failure in SetUp, when `state` is still null.
    if (state) state->runtime->shutdown();
  }

  desktop::db::DbPool& pool() { return *state->db; }

  // The id is part of the name and path, so repeated calls give distinct projects.
  std::string add_project() {
    const std::string id = core::Ulid::generate().to_string();
    auto r = pool().execute(
        "INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
        {id, "p-" + id, "/tmp/repo-" + id, core::now_ms()});
    EXPECT_TRUE(r) << r.error().message;
    return id;
  }

  std::string add_squad(const std::string& project, bool dirty, const std::string& name = "squad") {
    const std::string id = core::Ulid::generate().to_string();
    auto r = pool().execute(
        "INSERT INTO squad (id, project_id, name, status, source_branch, created_at, dirty) "
        "VALUES (?1, ?2, ?3, 'pending', 'main', ?4, ?5)",
        {id, project, name, core::now_ms(), dirty ? 1 : 0});
    EXPECT_TRUE(r) << r.error().message;
    return id;
  }

  // Members are destroyed in reverse order, so `state` lets go of the database before the
  // directory holding its file goes away.
  zelk::testing::TempDir dir;
  CloudStandIn cloud;
  std::shared_ptr<desktop::AppState> state;
};

}  // namespace zelk::test
