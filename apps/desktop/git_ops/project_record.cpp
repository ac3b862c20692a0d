/*
 * Turns project rows into Project values and those into JSON. A load selects kProjectColumns,
 * tells a failed query from a missing row, and passes the row on to be checked field by field
 * before a Project is returned. The provider is held in the table as JSON text, so it is parsed
 * both when a row is read and when the JSON is built.
 */
#include "project_record.hpp"

#include <fmt/format.h>

#include "ipc/stored_time.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::git_ops {

// The ordered type keeps the keys in the order assigned here. Absent optional values are written
// as null rather than left out.
nlohmann::ordered_json project_json(const Project& p) {
  nlohmann::ordered_json j;
  j["id"] = p.id.to_string();
  j["name"] = p.name;
  j["path"] = p.path;
  if (p.git_provider) {
    // Parsing the text embeds it as a JSON value; assigning it directly would give a quoted
    // string.
    j["gitProvider"] = nlohmann::ordered_json::parse(git_provider_json_text(*p.git_provider));
  } else {
    j["gitProvider"] = nullptr;
  }
  j["gitOwner"] = p.git_owner ? nlohmann::ordered_json(*p.git_owner) : nlohmann::ordered_json(nullptr);
  j["gitRepo"] = p.git_repo ? nlohmann::ordered_json(*p.git_repo) : nlohmann::ordered_json(nullptr);
  j["branchProtectionEnabled"] = p.branch_protection_enabled;
  j["quickModeEnabled"] = p.quick_mode_enabled;
  j["createdAt"] = core::datetime_json(core::datetime_from_ms(p.created_at_ms));
  j["updatedAt"] = core::datetime_json(core::datetime_from_ms(p.updated_at_ms));
  return j;
}

std::expected<core::Ulid, CommandError> parse_project_id(std::string_view text) {
  auto id = core::Ulid::parse(text);
  if (!id) return std::unexpected(CommandError::validation("project_id", "project_id is not a valid ULID"));
  return *id;
}

// Reads by position, so the indexes 0 to 9 must change together with kProjectColumns. The optional
// columns come back as an optional inside an expected, hence the double dereference below.
std::expected<Project, CommandError> project_from_row(const db::Row& row) {
  auto id = row.text(0);
  auto name = row.text(1);
  auto path = row.text(2);
  auto provider = row.opt_text(3);
  auto owner = row.opt_text(4);
  auto repo = row.opt_text(5);
  auto protection = row.int64(6);
  auto quick = row.int64(7);
  auto created = row.int64(8);
  auto updated = row.int64(9);
  // Reports the first failed column in column order. This must come before the dereferences that
  // follow, which need every read to have succeeded.
  for (const core::SqlError* e : {id ? nullptr : &id.error(), name ? nullptr : &name.error(),
                                  path ? nullptr : &path.error(), provider ? nullptr : &provider.error(),
                                  owner ? nullptr : &owner.error(), repo ? nullptr : &repo.error(),
                                  protection ? nullptr : &protection.error(), quick ? nullptr : &quick.error(),
                                  created ? nullptr : &created.error(), updated ? nullptr : &updated.error()}) {
    if (e) return std::unexpected(CommandError::db(*e));
  }

  Project p;
  auto parsed = core::Ulid::parse(*id);
  if (!parsed) return std::unexpected(CommandError::validation("project.id", "stored id is not a valid ULID"));
  p.id = *parsed;
  // A null column leaves git_provider empty, but text that does not parse fails the whole row.
  if (*provider) {
    auto gp = git_provider_from_json_text(**provider);
    if (!gp) {
      return std::unexpected(
          CommandError::validation("project.git_provider", fmt::format("could not parse provider json: {}", gp.error())));
    }
    p.git_provider = std::move(*gp);
  }
  p.name = std::move(*name);
  p.path = std::move(*path);
  p.git_owner = std::move(*owner);
  p.git_repo = std::move(*repo);
  // Flags are stored as integers, and a value other than 0 counts as true.
  p.branch_protection_enabled = *protection != 0;
  p.quick_mode_enabled = *quick != 0;
  // Both times are checked before either is stored in the record, created_at first, so the error
  // names the first bad column.
  for (const auto& [column, ms] : {std::pair{"created_at", *created}, std::pair{"updated_at", *updated}}) {
    if (auto in_range = check_stored_time("project", column, ms); !in_range) return std::unexpected(in_range.error());
  }
  p.created_at_ms = *created;
  p.updated_at_ms = *updated;
  return p;
}

std::expected<Project, CommandError> load_project(db::DbPool& pool, std::string_view id_text) {
  // Only the constant column list is formatted into the SQL; the id is bound as ?1.
  const std::string sql = fmt::format("SELECT {} FROM project WHERE id = ?1", kProjectColumns);
  auto row = pool.query_optional(sql, {id_text});
  if (!row) return std::unexpected(CommandError::db(row.error()));
  if (!*row) return std::unexpected(CommandError::db_row_not_found());
  return project_from_row(**row);
}

}  // namespace zelk::desktop::git_ops
