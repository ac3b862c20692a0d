/*
 * Turns cost figures into CSV text and writes it row by row to a file descriptor. Header and cell
 * builders produce matching lists of strings, guarding free text against being read as a formula,
 * and the row writer then adds the quoting that CSV needs. Guarding has to come before quoting,
 * since the guard looks at the first character of the raw text. Numbers and times are formatted
 * here without regard to the locale.
 */
#include "cost/cost_csv.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace zelk::desktop::cost {

namespace {

// The order must match CsvExportKind, because names are looked up by enum value and decoding casts
// the index back.
constexpr std::array<std::string_view, 2> kKinds = {"per_task", "provider_rollup"};

CommandError io_error(int err) { return CommandError::io(fmt::format("{} (os error {})", std::strerror(err), err)); }

// write may accept part of the buffer, so the loop drops what was taken and goes on. An
// interrupted call is repeated, and a result of 0 is an error because the loop would otherwise
// make no progress.
std::expected<void, CommandError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) return std::unexpected(CommandError::io("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string decimal(int64_t v) { return fmt::format("{}", v); }

std::string opt_decimal(const std::optional<int64_t>& v, std::string_view none) {
  return v ? decimal(*v) : std::string(none);
}

int64_t floor_div(int64_t a, int64_t b) {
  // Integer division rounds toward zero, so a negative inexact quotient is lowered by one: -1 /
  // 1000 gives 0 and then -1.
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::string_view csv_export_kind_name(CsvExportKind k) { return kKinds[static_cast<std::size_t>(k)]; }

std::string_view provider_display_name(core::Provider p) {
  switch (p) {
    case core::Provider::ClaudeCode:
      return "Claude Code";
    case core::Provider::CodexCli:
      return "Codex CLI";
    case core::Provider::CursorCli:
      return "Cursor CLI";
    case core::Provider::Aider:
      return "Aider";
    case core::Provider::Cline:
      return "Cline";
    case core::Provider::OpenCode:
      return "OpenCode";
    case core::Provider::Ollama:
      return "Ollama";
  }
  // Reached when the value is none of the enumerators.
  return "";
}

std::string csv_safe_cell(std::string_view text) {
  if (!text.empty()) {
    switch (text.front()) {
      case '\t':
      case '+':
      case '-':
      case '=':
      case '@':
        return fmt::format("'{}", text);
      default:
        break;
    }
  }
  return std::string(text);
}

std::expected<void, CommandError> write_csv_row(int fd, const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line.push_back(',');
    const std::string& cell = cells[i];
    // Quotes are added when a comma, quote or line break requires them, and inner quotes are
    // doubled: say \"hi\" becomes \"say \"\"hi\"\"\".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
      line += cell;
      continue;
    }
    line.push_back('"');
    for (char ch : cell) {
      if (ch == '"') line.push_back('"');
      line.push_back(ch);
    }
    line.push_back('"');
  }
  // Row and line end are separate writes, so after an error part of the row may already be in the
  // file.
  if (auto r = write_all(fd, line); !r) return r;
  return write_all(fd, "\r\n");
}

std::string csv_recorded_at(int64_t ms) {
  const auto dt = core::datetime_from_ms(ms);
  // Whole seconds written as text: multiplied back by 1000 they leave int64 near its ends.
  if (dt.year < 0 || dt.year > 9999) return decimal(floor_div(ms, 1000)) + "000";
  const auto date = core::civil_date(dt);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", date.year, date.month, date.day, dt.hour,
                                dt.minute, dt.second);
  if (dt.nanosecond != 0) {
    // Nine digits keep the leading zeros, and trimming gives .25 for 250 ms. The loop stops
    // because a non-zero value has a non-zero digit.
    std::string frac = fmt::format("{:09}", dt.nanosecond);
    while (frac.back() == '0') frac.pop_back();
    out += '.';
    out += frac;
  }
  out += 'Z';
  return out;
}

std::string csv_avg_duration(double v) {
  double r = std::nearbyint(v);  // the default rounding mode: half to even
  if (r == 0.0) r = 0.0;         // no "-0"
  return fmt::format("{:.0f}", r);
}

std::vector<std::string> csv_header(CsvExportKind k) {
  // Column order here must follow the csv_cells overload for the same kind: 11 columns per run, 8
  // per provider.
  if (k == CsvExportKind::PerTask) {
    return {"Task ID",   "Task name",  "Squad name",       "Agent",   "Model",      "Duration (ms)",
            "Tokens in", "Tokens out", "Cost (USD cents)", "Outcome", "Recorded at"};
  }
  return {"Agent",           "Runs",          "Avg duration (ms)", "Total tokens in", "Total tokens out",
          "Total cost (USD cents)", "Total retries", "Estimated"};
}

// An unknown cost reads N/A, while a missing model or token count leaves the cell empty.
std::vector<std::string> csv_cells(const TaskCost& c) {
  return {c.task_id,
          csv_safe_cell(c.task_name),
          csv_safe_cell(c.squad_name),
          csv_safe_cell(provider_display_name(c.provider)),
          c.model ? csv_safe_cell(*c.model) : std::string(),
          decimal(c.duration_ms),
          opt_decimal(c.tokens_in, ""),
          opt_decimal(c.tokens_out, ""),
          opt_decimal(c.cost_usd_cents, "N/A"),
          std::string(cost_outcome_text(c.outcome)),
          csv_recorded_at(c.recorded_at_ms)};
}

std::vector<std::string> csv_cells(const ProviderRollup& r) {
  // The average is rounded to whole milliseconds, so 2.5 is written as 2.
  return {csv_safe_cell(provider_display_name(r.provider)),
          decimal(r.runs),
          csv_avg_duration(r.avg_duration_ms),
          decimal(r.total_tokens_in),
          decimal(r.total_tokens_out),
          opt_decimal(r.total_cost_usd_cents, "N/A"),
          decimal(r.total_retries),
          r.has_estimated_runs ? "yes" : "no"};
}

}  // namespace zelk::desktop::cost

namespace zelk::desktop {

std::expected<cost::CsvExportKind, std::string> Decode<cost::CsvExportKind>::decode(const ArgValue& v) {
  auto i = v.unit_variant(cost::kKinds);
  if (!i) return std::unexpected(i.error());
  return static_cast<cost::CsvExportKind>(*i);
}

}  // namespace zelk::desktop
