#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "cost/cost_queries.hpp"
#include "ipc/command_error.hpp"

namespace zelk::desktop::cost {

enum class CsvExportKind { PerTask, ProviderRollup };

// "per_task" or "provider_rollup".
std::string_view csv_export_kind_name(CsvExportKind k);

// "Claude Code", "Codex CLI", ...: the Agent column.
std::string_view provider_display_name(core::Provider p);

// Guards a cell that a spreadsheet would read as a formula: an apostrophe in front
// of a leading tab, +, -, = or @.
std::string csv_safe_cell(std::string_view text);

// One row, quoted where needed, followed by CR LF, written straight to `fd`.
std::expected<void, CommandError> write_csv_row(int fd, const std::vector<std::string>& cells);

// RFC 3339 in UTC with the fraction's trailing zeros dropped; for a year outside
// 0..9999, the whole seconds times 1000 as decimal text.
std::string csv_recorded_at(int64_t ms);

// Rounded half to even, no decimal point.
std::string csv_avg_duration(double v);

std::vector<std::string> csv_header(CsvExportKind k);
std::vector<std::string> csv_cells(const TaskCost& c);
std::vector<std::string> csv_cells(const ProviderRollup& r);

}  // namespace zelk::desktop::cost

namespace zelk::desktop {

template <>
struct Decode<cost::CsvExportKind> {
  static std::expected<cost::CsvExportKind, std::string> decode(const ArgValue& v);
};

}  // namespace zelk::desktop
