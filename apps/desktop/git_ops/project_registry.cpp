#include "project_registry.hpp"

#include "zelk/core/utf8.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "git_provider.hpp"
#include "git_repo.hpp"
#include "gitignore.hpp"
#include "home_dir.hpp"
#include "remote_url.hpp"
#include "state/app_state.hpp"
#include "text_tail.hpp"
#include "zelk/core/sqlite.hpp"
#include "zelk/core/time.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop::git_ops {

namespace fs = std::filesystem;

namespace {

// Compares whole components between slashes, so "a/../b" is found but "a/..b" is not.
bool has_dotdot_component(std::string_view path) {
  size_t start = 0;
  // Using <= lets a path ending in a slash yield one last empty component, which is harmless to
  // compare.
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto comp = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (comp == "..") return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

// Resolves symbolic links and relative parts to an absolute path; it fails unless the path exists.
std::expected<fs::path, std::string> real_path(const std::string& path) {
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, Free> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return std::unexpected(std::string(std::strerror(errno)));
  return fs::path(resolved.get());
}

}  // namespace

// Compares component by component, so /home/u2 is not within /home/u, while a path equal to the
// root is. It looks only at the text, so both paths should be resolved beforehand.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

std::expected<Project, CommandError> register_project(AppState& state, const ProjectRegisterParams& params) {
  auto canonical = real_path(params.path);
  // Any spelling of a registered repository (a trailing `/`, `.` or `..` segments, a
  // symlink) resolves to the path stored for it, so the answer is the same for all of them.
  if (canonical) {
    auto known = state.db->query_optional("SELECT id FROM project WHERE path = ?1", {canonical->string()});
    if (!known) return std::unexpected(CommandError::db(known.error()));
    if (*known) return std::unexpected(CommandError::conflict(std::string(kAlreadyRegistered)));
  }
  if (has_dotdot_component(params.path)) {
    return std::unexpected(CommandError::validation("path", "path must not contain `..`"));
  }
  if (!canonical) {
    return std::unexpected(
        CommandError::validation("path", fmt::format("path not found or inaccessible: {}", canonical.error())));
  }
  const std::string path_text = canonical->string();
  // Stored lossily, the path would name another directory than the one registered.
  if (!core::utf8::is_valid(path_text)) {
    return std::unexpected(
        CommandError::validation("path", fmt::format("path is not valid UTF-8: {}", core::utf8::lossy(path_text))));
  }

  auto home = user_home_dir();
  if (!home) return std::unexpected(CommandError::validation("path", "could not resolve user home directory"));
  fs::path home_dir = *home;
  if (auto h = real_path(home->string())) home_dir = *h;
  if (!is_within(*canonical, home_dir)) {
    return std::unexpected(CommandError::validation("path", "path must be under user's home directory"));
  }

  std::optional<RemoteCoordinates> remote;
  fs::path common_dir;
  {
    auto repo = open_repository_exact(*canonical);
    if (!repo) return std::unexpected(CommandError::validation("path", fmt::format("not a git repository: {}", repo.error())));
    if (auto url = origin_url(repo->get())) remote = parse_remote_url(*url);
    common_dir = git_repository_commondir(repo->get());
  }
  std::optional<GitProvider> provider;
  if (remote) provider = classify_git_host(remote->host);

  if (auto written = ensure_exclude_entries(common_dir); !written) {
    return std::unexpected(CommandError::io(written.error().message));
  }

  std::string name;
  if (params.name && !core::utf8::is_blank(*params.name)) {
    name = *params.name;
  } else {
    const std::string last = canonical->filename().string();
    name = !last.empty() && core::utf8::is_valid(last) ? last : "project";
  }

  const std::string id = core::Ulid::generate().to_string();
  const int64_t now = core::now_ms();
  const std::optional<std::string> provider_text =
      provider ? std::optional<std::string>(git_provider_json_text(*provider)) : std::nullopt;
  const std::optional<std::string> owner = remote ? std::optional<std::string>(remote->owner) : std::nullopt;
  const std::optional<std::string> repo_name = remote ? std::optional<std::string>(remote->repo) : std::nullopt;
  auto inserted = state.db->execute(
      "INSERT INTO project (id, name, path, git_provider, git_owner, git_repo, branch_protection_enabled, "
      "quick_mode_enabled, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, 0, ?7, ?7)",
      {id, name, path_text, provider_text, owner, repo_name, now});
  if (!inserted) {
    // Another registration of the same directory got in between the check and this insert.
    if (core::is_unique_violation(inserted.error())) {
      return std::unexpected(CommandError::conflict(std::string(kAlreadyRegistered)));
    }
    return std::unexpected(CommandError::db(inserted.error()));
  }

  nlohmann::json props;
  props["has_remote"] = provider.has_value();
  props["provider"] = provider ? nlohmann::json(std::string(git_provider_label(*provider))) : nlohmann::json(nullptr);
  if (state.telemetry) state.telemetry->enqueue("project_registered", props);

  return load_project(*state.db, id);
}

}  // namespace zelk::desktop::git_ops
