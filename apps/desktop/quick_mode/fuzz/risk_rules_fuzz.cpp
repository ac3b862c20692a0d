// Quick mode's risk rules over any command line: a verdict always comes, refused exactly
// when it names one of the rules, its JSON says the same, and a command line that starts
// by deleting files is caught as such whatever follows and whatever white space leads.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quick_mode/risk_rules.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

namespace qm = zelk::desktop::quick_mode;

using zelk::testing::fuzz::check;

constexpr std::array<std::string_view, 9> kReasons = {"file_delete",
                                                      "force_push",
                                                      "rebase",
                                                      "reset_hard",
                                                      "migrations_write",
                                                      "pkg_install_global",
                                                      "pkg_install_with_hooks",
                                                      "sudo",
                                                      "admin_windows"};

void check_verdict(const qm::CommandCheckResult& r) {
  check(r.allowed != r.reason.has_value());
  if (r.reason) check(std::find(kReasons.begin(), kReasons.end(), *r.reason) != kReasons.end());
  const auto j = qm::command_check_json(r);
  check(j.size() == 2 && j.at("allowed") == r.allowed);
  check(r.reason ? j.at("reason") == *r.reason : j.at("reason").is_null());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check_verdict(qm::check_command(line));

  // Leading white space (ASCII or Unicode) and anything after the first word leave the
  // first rule in charge.
  for (std::string_view lead : {"", " \t", "\xE3\x80\x80", "\xC2\xA0\n"}) {
    const auto r = qm::check_command(std::string(lead) + "rm " + std::string(line));
    check_verdict(r);
    check(r.reason == "file_delete");
  }
  return 0;
}
