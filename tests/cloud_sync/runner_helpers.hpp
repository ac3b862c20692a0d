#pragma once

// The desktop's database file seeded before zelk-ipc-runner starts on it (nothing
// in the desktop marks a squad dirty), the runner started against the cloud
// stand-in, and what tests read back from both.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cloud_stand_in.hpp"
#include "db/db_pool.hpp"
#include "ipc_runner.hpp"
#include "state/boot.hpp"
#include "state/runtime.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::test {

using namespace std::chrono_literals;

struct Seeded {
  std::string project;
  std::string dirty_squad;  // named "local squad", status pending
};

inline std::filesystem::path db_file(const TempHome& home) { return home.path() / ".zelk" / "db.sqlite"; }

// A pool of the test's own on the runner's file.
inline std::shared_ptr<desktop::db::DbPool> open_db(const TempHome& home) {
  auto pool = desktop::db::DbPool::open(db_file(home));
  EXPECT_TRUE(pool) << pool.error().message;
  return pool ? *pool : nullptr;
}

// Migrates the file as the desktop does, then adds one project with one dirty squad.
inline Seeded seed(const TempHome& home) {
  std::filesystem::create_directories(home.path() / ".zelk");
  desktop::BootOptions opts;
  opts.db_path = db_file(home);
  opts.command_threads = 1;
  auto state = desktop::boot_app_state(std::move(opts));
  EXPECT_TRUE(state) << state.error().message;
  Seeded s{core::Ulid::generate().to_string(), core::Ulid::generate().to_string()};
  auto& db = *(*state)->db;
  EXPECT_TRUE(db.execute("INSERT INTO project (id, name, path, created_at, updated_at) VALUES (?1, 'p', ?2, 1, 1)",
                         {s.project, (home.path() / "repo").string()}));
  EXPECT_TRUE(db.execute("INSERT INTO squad (id, project_id, name, status, source_branch, created_at, dirty) "
                         "VALUES (?1, ?2, 'local squad', 'pending', 'main', 1, 1)",
                         {s.dirty_squad, s.project}));
  (*state)->runtime->shutdown();
  return s;
}

inline std::unique_ptr<IpcRunner> start(const TempHome& home, const CloudStandIn& cloud,
                                        std::vector<std::pair<std::string, std::string>> extra = {}) {
  std::vector<std::pair<std::string, std::string>> env = {{"ZELK_CLOUD_SESSION_TOKEN", kTokenCanary},
                                                          {"ZELK_CLOUD_API_URL", cloud.base()}};
  // An extra variable of the same name replaces the default.
  for (auto& e : extra) {
    auto same = std::find_if(env.begin(), env.end(), [&](const auto& d) { return d.first == e.first; });
    if (same != env.end()) {
      same->second = std::move(e.second);
    } else {
      env.push_back(std::move(e));
    }
  }
  std::string error;
  auto r = IpcRunner::spawn({.home = home.path(), .env = std::move(env), .unset_env = {"ZELK_SANDBOX_MODE"}}, &error);
  EXPECT_TRUE(r) << error;
  return r;
}

// The next status event whose state is `state` (any state but syncing when empty).
inline std::optional<nlohmann::ordered_json> wait_state(IpcRunner& r, const std::string& state = {},
                                                        std::chrono::milliseconds timeout = 15s) {
  return r.wait_line(
      [&](const nlohmann::ordered_json& l) {
        if (l.value("event", "") != "cloud_sync_status_changed") return false;
        const auto s = l["payload"]["state"].get<std::string>();
        return state.empty() ? s != "syncing" : s == state;
      },
      timeout);
}

inline int64_t number(desktop::db::DbPool& db, std::string_view sql, std::initializer_list<desktop::db::SqlParam> p = {}) {
  auto row = db.query_one(sql, p);
  EXPECT_TRUE(row) << sql;
  return row ? *row->int64(0) : -1;
}

// Each change the service saw (row id and payload) with every key it came under.
inline std::map<std::pair<std::string, std::string>, std::set<std::string>> keys_per_change(const CloudStandIn& cloud) {
  std::map<std::pair<std::string, std::string>, std::set<std::string>> out;
  for (const auto& req : cloud.seen()) {
    if (req.path != "/v1/sync/push") continue;
    auto doc = nlohmann::ordered_json::parse(req.body, nullptr, false);
    if (!doc.is_object()) continue;
    for (const auto& row : doc["rows"]) {
      out[{row["id"].get<std::string>(), row["payload"].dump()}].insert(req.header("Idempotency-Key"));
    }
  }
  return out;
}

}  // namespace zelk::test
