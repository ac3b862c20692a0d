#include "commands/cost.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "cost/cost_csv.hpp"
#include "cost/cost_queries.hpp"
#include "cost/dashboard_json.hpp"
#include "cost/time_range.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/ulid.hpp"

namespace zelk::desktop {

namespace {

using namespace cost;

// The canonical upper-case text that the queries bind.
std::expected<std::string, CommandError> canonical_project_id(const std::string& text) {
  auto id = core::Ulid::parse(text);
  if (!id) {
    return std::unexpected(
        CommandError::validation("project_id", fmt::format("invalid ULID: {}", core::ulid_error_text(id.error()))));
  }
  return id->to_string();
}

CommandOutcome cost_rollup(AppState& state, const Args& args) {
  auto project_arg = args.get<std::string>("projectId");
  if (!project_arg) return std::unexpected(project_arg.error());
  auto range = args.get<TimeRange>("range");
  if (!range) return std::unexpected(range.error());
  auto project = canonical_project_id(*project_arg);
  if (!project) return std::unexpected(project.error());

  auto by_provider = query_provider_rollup(*state.db, *project, *range);
  if (!by_provider) return std::unexpected(by_provider.error());
  auto series = query_daily_costs(*state.db, *project, *range);
  if (!series) return std::unexpected(series.error());
  auto per_task = query_task_costs(*state.db, *project, *range);
  if (!per_task) return std::unexpected(per_task.error());
  return dashboard_json(*by_provider, *series, *per_task, *range);
}

// Closes the descriptor on every path out of the export.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

template <class Rows>
std::expected<void, CommandError> write_rows(int fd, CsvExportKind kind, const Rows& rows) {
  if (auto r = write_csv_row(fd, csv_header(kind)); !r) return r;
  for (const auto& row : rows) {
    if (auto r = write_csv_row(fd, csv_cells(row)); !r) return r;
  }
  return {};
}

CommandOutcome cost_export_csv(AppState& state, const Args& args) {
  auto project_arg = args.get<std::string>("projectId");
  if (!project_arg) return std::unexpected(project_arg.error());
  auto range = args.get<TimeRange>("range");
  if (!range) return std::unexpected(range.error());
  auto target = args.get<std::string>("targetPath");
  if (!target) return std::unexpected(target.error());
  auto kind = args.get<CsvExportKind>("kind");
  if (!kind) return std::unexpected(kind.error());
  auto project = canonical_project_id(*project_arg);
  if (!project) return std::unexpected(project.error());

  FileHandle file(::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd() < 0) {
    const int err = errno;
    return std::unexpected(CommandError::io(fmt::format("{} (os error {})", std::strerror(err), err)));
  }

  std::expected<void, CommandError> written;
  if (*kind == CsvExportKind::PerTask) {
    auto rows = query_task_costs(*state.db, *project, *range);
    if (!rows) return std::unexpected(rows.error());
    written = write_rows(file.fd(), *kind, *rows);
  } else {
    auto rows = query_provider_rollup(*state.db, *project, *range);
    if (!rows) return std::unexpected(rows.error());
    written = write_rows(file.fd(), *kind, *rows);
  }
  if (!written) return std::unexpected(written.error());

  nlohmann::json props = nlohmann::json::object();
  props["kind"] = std::string(csv_export_kind_name(*kind));
  props["project_id"] = *project_arg;
  telemetry_enqueue(state, "cost_csv_exported", props);
  return nullptr;
}

}  // namespace

void register_cost_commands(CommandTable& table) {
  table.add("cost_rollup", cost_rollup);
  table.add("cost_export_csv", cost_export_csv);
}

}  // namespace zelk::desktop
