#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "db/db_pool.hpp"
#include "git_provider.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::git_ops {

// A registered repository, as the project table holds it.
struct Project {
  core::Ulid id;
  std::string name;
  std::string path;
  std::optional<GitProvider> git_provider;
  std::optional<std::string> git_owner;
  std::optional<std::string> git_repo;
  bool branch_protection_enabled = true;
  bool quick_mode_enabled = false;
  int64_t created_at_ms = 0;
  int64_t updated_at_ms = 0;
};

// The ten columns every project query selects, in the order project_from_row reads them.
inline constexpr std::string_view kProjectColumns =
    "id, name, path, git_provider, git_owner, git_repo, branch_protection_enabled, quick_mode_enabled, "
    "created_at, updated_at";

// {id, name, path, gitProvider, gitOwner, gitRepo, branchProtectionEnabled,
//  quickModeEnabled, createdAt, updatedAt}
nlohmann::ordered_json project_json(const Project& p);

// Validation "project_id" / "project_id is not a valid ULID".
std::expected<core::Ulid, CommandError> parse_project_id(std::string_view text);

// One row of kProjectColumns.
std::expected<Project, CommandError> project_from_row(const db::Row& row);

// The project whose id is `id_text` exactly as given; no row is Db row-not-found.
std::expected<Project, CommandError> load_project(db::DbPool& pool, std::string_view id_text);

}  // namespace zelk::desktop::git_ops
