#pragma once

// A temporary HOME with real repositories (each with a bare `origin` on disk),
// a migrated SQLite file and the project, squad, task and git command groups,
// called through the real command table.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

#include "zelk/testing/temp_dir.hpp"

namespace zelk::test::projects {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

struct GitRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs git in `dir`; `git_ok` fails the test when git does.
GitRun git(const fs::path& dir, const std::vector<std::string>& args);
std::string git_ok(const fs::path& dir, const std::vector<std::string>& args);

struct Event {
  std::string name;
  nlohmann::json properties;
};

class RecordingTelemetry final : public desktop::TelemetrySink {
 public:
  void enqueue(std::string_view event, const nlohmann::json& properties) override;
  bool is_live() const override { return true; }
  std::vector<Event> events() const;
  std::vector<Event> named(std::string_view name) const;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

struct RepoOptions {
  std::optional<std::string> origin_url;  // fetch URL of origin; pushes still go to the bare repo
  bool with_origin = true;
  std::string branch = "main";
};

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const fs::path& home() const { return home_; }
  desktop::AppState& state() { return *state_; }
  RecordingTelemetry& telemetry() { return *telemetry_; }

  // {"ok": result} or {"err": the rejection (CommandError object or plain text)}.
  json call(std::string_view command, const json& args = json::object());
  json ok(std::string_view command, const json& args = json::object());  // fails the test on "err"

  // home/<name>: a work tree on `branch` with one commit, its bare origin at
  // home/remotes/<name>.git (pushed to), the fetch URL optionally replaced.
  fs::path make_repo(const std::string& name, const RepoOptions& options = {});
  fs::path origin_of(const std::string& name) const { return home_ / "remotes" / (name + ".git"); }

  // Registers home/<name> (made with make_repo) and returns the project id.
  std::string register_repo(const std::string& name, const RepoOptions& options = {});

  // Creates a squad of the given task names and returns its id.
  std::string create_squad(const std::string& project_id, const std::vector<std::string>& task_names);

  // Single-value query on the database file.
  std::optional<std::string> scalar(const std::string& sql);
  int64_t count(const std::string& sql);

 private:
  zelk::testing::TempDir home_dir_{"zelk-projects"};
  fs::path home_ = home_dir_.path();
  std::string keyring_service_;
  std::shared_ptr<RecordingTelemetry> telemetry_;
  std::shared_ptr<desktop::AppState> state_;
  desktop::CommandTable table_;
};

using zelk::testing::read_file;
using zelk::testing::write_file;

}  // namespace zelk::test::projects
