/*
 * Checks the CSV formatting functions on their own, then the export command that writes their
 * output to a target path. The export tests insert runs through the shared fixture, call the
 * command by name with JSON arguments and compare the resulting file byte for byte. They also look
 * at the queue of events, which gains a row for a successful export and none for a failed one.
 * Failure cases run in sequence on one fixture, with stored rows altered between calls so that a
 * later stage is reached.
 */
#include "cost/cost_csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "cost/test_rows.hpp"

namespace zelk::desktop::cost::testing {
namespace {

using ojson = nlohmann::ordered_json;
using desktop::testing::rejection_text;

std::string slurp(const std::filesystem::path& p) {
  // Binary mode keeps the CR LF line ends as they were written, and a file that cannot be opened
  // reads as empty.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CostCsv, CellsAreGuardedThenQuoted) {
  // The guard looks at the first character alone: a space or carriage return before the equals
  // sign, or an equals sign further in, leaves the text unchanged.
  const std::pair<std::string, std::string> guard[] = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"-mini", "'-mini"}, {"\tx", "'\tx"}, {"+1", "'+1"}, {"@a", "'@a"},
      {"", ""},                  {" =x", " =x"},      {"\r=x", "\r=x"}, {"a=b", "a=b"}};
  for (const auto& [in, out] : guard) EXPECT_EQ(csv_safe_cell(in), out) << in;

  zelk::testing::TempDir dir;
  const auto path = dir.path() / "row.csv";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The guarded cell also holds a comma, so its apostrophe ends up inside the quotes. The empty
  // last cell still gets its separating comma.
  ASSERT_TRUE(write_csv_row(fd, {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", csv_safe_cell("=1,2"), ""}));
  // A row without cells is just a line end, which accounts for the second CR LF in the expected
  // text.
  ASSERT_TRUE(write_csv_row(fd, {}));
  ::close(fd);
  EXPECT_EQ(slurp(path), "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\"'=1,2\",\r\n\r\n");

  // A full device takes no byte: the write fails as an I/O error.
  const int full = ::open("/dev/full", O_WRONLY);
  // The check is skipped where this device cannot be opened.
  if (full >= 0) {
    auto r = write_csv_row(full, {"x"});
    ::close(full);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CommandErrorKind::Io);
  }
}

TEST(CostCsv, TimesAndAveragesAreWrittenExactly) {
  // Times before 1970 round down to the second: -1 ms is 23:59:59 plus .999. The extremes fall
  // outside years 0 to 9999 and are written as whole seconds followed by 000. For the smallest
  // int64 this rounds down to -9223372036854776000, a number int64 itself cannot hold.
  const std::pair<int64_t, std::string> times[] = {
      {1'700'000'000'123, "2023-11-14T22:13:20.123Z"}, {1'700'000'000'000, "2023-11-14T22:13:20Z"},
      {1'700'000'000'500, "2023-11-14T22:13:20.5Z"},   {1'700'000'000'250, "2023-11-14T22:13:20.25Z"},
      {0, "1970-01-01T00:00:00Z"},                      {-1, "1969-12-31T23:59:59.999Z"},
      {-62'167'219'200'001, "-62167219201000"},  // one millisecond before year 0
      {std::numeric_limits<int64_t>::min(), "-9223372036854776000"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775000"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(csv_recorded_at(ms), text) << ms;

  // Halves go to the even neighbour, so 2.5 and 1.5 both give 2 and 1234.5 gives 1234. -0.4 must
  // not show a minus sign, and 1e20 must be written out without an exponent.
  const std::pair<double, std::string> avgs[] = {{2.5, "2"},       {1.5, "2"},    {1234.5, "1234"}, {1500.0, "1500"},
                                                 {0.0, "0"},       {-0.4, "0"},   {0.5000001, "1"},
                                                 {1e20, "100000000000000000000"}};
  for (const auto& [v, text] : avgs) EXPECT_EQ(csv_avg_duration(v), text) << v;
}

ojson export_args(const std::string& project, const std::filesystem::path& target, const ojson& kind,
                  const ojson& range = "all_time") {
  return {{"projectId", project}, {"range", range}, {"targetPath", target.string()}, {"kind", kind}};
}

TEST(CostExport, WritesBothLayoutsAndRecordsTheEvent) {
  CostFixture f;
  // The names are picked to need the formula guard in one row and quote doubling in the other.
  const auto a = f.add_task("=SUM(A1)");
  const auto b = f.add_task("say \"hi\"");
  f.add_run(a, {.provider = "open_code", .model = "-mini", .duration_ms = 3, .tokens_in = 1, .tokens_out = 2,
                .cost = 7, .retries = 1, .outcome = "merged", .recorded_at = 1'700'000'000'123});
  f.add_run(b, {.provider = "open_code", .duration_ms = 2, .outcome = "failed", .recorded_at = 1'700'000'000'000});

  const auto per_task = f.env.dir.path() / "per_task.csv";
  auto out = f.env.call("cost_export_csv", export_args(lower_id(f.project), per_task, "per_task"));
  ASSERT_TRUE(out.has_value()) << rejection_text(out);
  EXPECT_EQ(*out, nullptr);
  // The newer run comes first. The second row shows how missing values look: empty model and token
  // cells, but N/A for the cost.
  EXPECT_EQ(slurp(per_task),
            "Task ID,Task name,Squad name,Agent,Model,Duration (ms),Tokens in,Tokens out,Cost (USD cents),Outcome,"
            "Recorded at\r\n" +
                a + ",'=SUM(A1),\"Squad, one\",OpenCode,'-mini,3,1,2,7,merged,2023-11-14T22:13:20.123Z\r\n" + b +
                ",\"say \"\"hi\"\"\",\"Squad, one\",OpenCode,,2,,,N/A,failed,2023-11-14T22:13:20Z\r\n");
  struct stat st{};
  ASSERT_EQ(::stat(per_task.c_str(), &st), 0);
  // umask can be read only by setting it, so the old value is put back at once. The finished file
  // must have the permissions of an ordinarily created one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  const auto rollup = f.env.dir.path() / "rollup.csv";
  // The kind may also be given as an object with one key and a null value.
  out = f.env.call("cost_export_csv", export_args(f.project, rollup, {{"provider_rollup", nullptr}}));
  ASSERT_TRUE(out.has_value()) << rejection_text(out);
  // Both runs fall into one group. The average (3 + 2) / 2 = 2.5 is rounded to 2, and Estimated is
  // yes because one run has no cost.
  EXPECT_EQ(slurp(rollup),
            "Agent,Runs,Avg duration (ms),Total tokens in,Total tokens out,Total cost (USD cents),Total retries,"
            "Estimated\r\nOpenCode,2,2,1,2,7,1,yes\r\n");

  // An empty window: the header only, and still an event. The id is sent as given.
  const auto empty = f.env.dir.path() / "empty.csv";
  out = f.env.call("cost_export_csv", export_args(lower_id(f.project), empty, "provider_rollup", "last7_days"));
  ASSERT_TRUE(out.has_value()) << rejection_text(out);
  EXPECT_EQ(slurp(empty),
            "Agent,Runs,Avg duration (ms),Total tokens in,Total tokens out,Total cost (USD cents),Total retries,"
            "Estimated\r\n");

  // Three successful exports have left three events. The project id in the properties keeps the
  // letter case of the request, lower case in the first and as stored in the second.
  auto events = f.pool().query("SELECT event, properties_json FROM posthog_queue ORDER BY id");
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ(*(*events)[0].text(0), "cost_csv_exported");
  EXPECT_EQ(ojson::parse(*(*events)[0].text(1)), ojson({{"kind", "per_task"}, {"project_id", lower_id(f.project)}}));
  EXPECT_EQ(ojson::parse(*(*events)[1].text(1)), ojson({{"kind", "provider_rollup"}, {"project_id", f.project}}));
}

TEST(CostExport, KeepsTheNewestThousandRuns) {
  CostFixture f;
  const auto t = f.add_task("t");
  auto tx = f.pool().begin();
  ASSERT_TRUE(tx.has_value());
  // Cost and time both run from 1 to 1001, so a row's cost tells its age.
  for (int64_t i = 0; i < 1001; ++i) {
    ASSERT_TRUE(tx->conn().execute("INSERT INTO cost_record (id, task_id, provider, duration_ms, outcome, "
                                   "cost_usd_cents, recorded_at) VALUES (?1, ?2, 'cline', 1, 'merged', ?3, ?3)",
                                   {core::Ulid::generate().to_string(), t, i + 1}));
  }
  ASSERT_TRUE(tx->commit());
  const auto path = f.env.dir.path() / "many.csv";
  auto out = f.env.call("cost_export_csv", export_args(f.project, path, {{"per_task", nullptr}}));
  ASSERT_TRUE(out.has_value()) << rejection_text(out);
  const auto text = slurp(path);
  // The header and 1000 runs make 1001 lines, one fewer than header and rows together.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1001);
  EXPECT_NE(text.find(",1001,merged,"), std::string::npos);
  // The comma before the 1 keeps costs such as 1001 from matching.
  EXPECT_EQ(text.find(",1,merged,"), std::string::npos);  // the oldest run is left out
}

TEST(CostExport, FailuresLeaveTheFileAsDocumented) {
  CostFixture f;
  const auto t = f.add_task("t");
  // The capital letter makes this stored provider unknown, so the query fails until the row is
  // corrected further down.
  f.add_run(t, {.provider = "Cline"});
  const auto path = f.env.dir.path() / "out.csv";
  {
    std::ofstream(path) << "old";
  }

  // A bad id never touches the file.
  auto out = f.env.call("cost_export_csv", export_args(f.project + "0", path, "per_task"));
  EXPECT_NE(rejection_text(out).find("invalid ULID: invalid length"), std::string::npos) << rejection_text(out);
  EXPECT_EQ(slurp(path), "old");
  out = f.env.call("cost_export_csv", export_args(f.project, path, "perTask"));
  EXPECT_NE(rejection_text(out).find("unknown variant `perTask`"), std::string::npos) << rejection_text(out);
  EXPECT_EQ(slurp(path), "old");

  // A failing query keeps the previous export whole, and no temporary file is left beside it.
  out = f.env.call("cost_export_csv", export_args(f.project, path, "provider_rollup"));
  EXPECT_NE(rejection_text(out).find("unknown provider variant in cost_record: Cline"), std::string::npos)
      << rejection_text(out);
  EXPECT_EQ(slurp(path), "old");
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(f.env.dir.path()), std::filesystem::directory_iterator());
  };
  // Counted after the failed query, with the old export already present, as the baseline for the
  // failures that follow.
  const auto before = entries();

  // With the provider corrected the query succeeds, so the next errors come from the target path.
  f.exec("UPDATE cost_record SET provider = 'cline'", {});
  // One target is an existing directory, the other lies in a folder that does not exist.
  const std::pair<std::filesystem::path, std::string> unopenable[] = {
      {f.env.dir.path(), "io: Is a directory (os error 21)"},
      {f.env.dir.path() / "missing" / "x.csv", "io: No such file or directory (os error 2)"}};
  for (const auto& [target, message] : unopenable) {
    out = f.env.call("cost_export_csv", export_args(f.project, target, "per_task"));
    ASSERT_FALSE(out.has_value());
    ASSERT_NE(out.error().command_error(), nullptr) << rejection_text(out);
    EXPECT_EQ(out.error().command_error()->display(), message);
  }
  EXPECT_EQ(entries(), before) << "a failed rename removes its temporary file";
  // A run past the last date-time that can be shown fails the run list.
  f.exec("UPDATE cost_record SET recorded_at = 253402300800000", {});
  // The rejection names the recorded_at field, and the previous export must again be left as it
  // was.
  out = f.env.call("cost_export_csv", export_args(f.project, path, "per_task"));
  EXPECT_NE(rejection_text(out).find(R"("field":"cost_record.recorded_at")"), std::string::npos)
      << rejection_text(out);
  EXPECT_EQ(slurp(path), "old");

  // None of the failed exports in this test may have queued an event.
  auto events = f.pool().query_one("SELECT COUNT(*) FROM posthog_queue");
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(*events->int64(0), 0);
}

}  // namespace
}  // namespace zelk::desktop::cost::testing
