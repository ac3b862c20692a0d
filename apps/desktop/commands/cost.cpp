/*
 * Serves the cost dashboard and the CSV export of the same data. Both commands decode their
 * arguments, bring the project id to its canonical text and run cost queries over a time range;
 * the dashboard merges three results into one JSON answer, while the export writes one of two row
 * sets to a file. The export goes through TempBeside, which must be opened, written and then
 * committed in that order, and cleans up after itself if the sequence stops early.
 */
#include "commands/cost.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cost/cost_csv.hpp"
#include "cost/cost_queries.hpp"
#include "cost/dashboard_json.hpp"
#include "cost/time_range.hpp"
#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "telemetry/queue.hpp"
#include "zelk/core/ulid.hpp"
#include "zelk/core/try.hpp"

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

  // The three queries share one project and range. If one of them fails, the command returns its
  // error and no partial dashboard.
  auto by_provider = query_provider_rollup(*state.db, *project, *range);
  if (!by_provider) return std::unexpected(by_provider.error());
  auto series = query_daily_costs(*state.db, *project, *range);
  if (!series) return std::unexpected(series.error());
  auto per_task = query_task_costs(*state.db, *project, *range);
  if (!per_task) return std::unexpected(per_task.error());
  return dashboard_json(*by_provider, *series, *per_task, *range);
}

CommandError os_error(int err) {
  return CommandError::io(fmt::format("{} (os error {})", std::strerror(err), err));
}

// A temporary file beside the export's target, removed unless it was renamed over it.
class TempBeside {
 public:
  // The file sits in the target's directory because rename cannot cross file systems. For
  // "/tmp/costs.csv" the template is "/tmp/costs.csv.XXXXXX", and mkostemp overwrites the six X
  // characters in path_ with the name it really created.
  explicit TempBeside(const std::string& target) : path_(target + ".XXXXXX") {
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    // A constructor cannot return an error, so errno is saved at once, before a later call can
    // change it, for the caller to read through open_error().
    if (fd_ < 0) err_ = errno;
  }
  // A copy would close the same descriptor and unlink the same path a second time.
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;
  ~TempBeside() {
    if (fd_ >= 0) ::close(fd_);
    // No file exists to remove if opening failed, and after a rename the temporary name is no
    // longer ours.
    if (err_ == 0 && !renamed_) (void)::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  int open_error() const { return err_; }

  // Flushes, closes and renames over `target`; any failure is an error and the target is untouched.
  std::expected<void, CommandError> commit(const std::string& target, mode_t mode) {
    // mkostemp creates the file readable and writable by its owner alone, so the wanted mode has
    // to be set. The data is synced before the rename, so that the target's name does not come to
    // point at contents that have not reached the disk.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return std::unexpected(os_error(errno));
    // Ownership ends before close is called: even when close reports an error, the destructor must
    // not close that number again, as it may by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(os_error(errno));
    renamed_ = true;
    return {};
  }

 private:
  std::string path_;
  int fd_ = -1;
  int err_ = 0;
  bool renamed_ = false;
};

// Works for both row types through the matching csv_cells overload. The header is written first,
// so an empty result still gives a file with its column names. The first failed write ends the
// loop.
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

  // The query runs first and the rows go to a file beside the target that is then
  // renamed over it, so a failure at any step leaves the previous export whole.
  std::optional<std::vector<TaskCost>> task_rows;
  std::optional<std::vector<ProviderRollup>> rollup_rows;
  if (*kind == CsvExportKind::PerTask) {
    auto rows = query_task_costs(*state.db, *project, *range);
    if (!rows) return std::unexpected(rows.error());
    task_rows = std::move(*rows);
  } else {
    auto rows = query_provider_rollup(*state.db, *project, *range);
    if (!rows) return std::unexpected(rows.error());
    rollup_rows = std::move(*rows);
  }

  TempBeside file(*target);
  if (file.fd() < 0) return std::unexpected(os_error(file.open_error()));
  auto written = task_rows ? write_rows(file.fd(), *kind, *task_rows) : write_rows(file.fd(), *kind, *rollup_rows);
  if (!written) return std::unexpected(written.error());
  mode_t mode = 0644;
  // An existing regular file passes its permissions on to its replacement. The mask drops the file
  // type bits: 0100640 becomes 0640. Without such a file the mode stays 0644.
  if (struct stat st{}; ::stat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  ZELK_TRY(file.commit(*target, mode));

  // Reached after the commit, so a failed export is not reported as done.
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
