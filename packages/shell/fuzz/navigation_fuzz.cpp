// The view's navigation decision over page addresses from the input. The first byte picks
// the open rule (the default one, or none); the first line is a further origin the view
// may show (taken through origin_of, as the program takes the dev server's); every other
// line is an address, '1' first asking for a new window. Checked: nothing loads in place
// but an address whose origin, by both readings of its authority for the application's
// scheme and by a browser's for http(s), is configured; a new window never loads in place;
// only http(s) goes to the browser, and only through the open rule; an origin read from an
// address reads as itself again, with a host a browser would accept as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "navigation.hpp"
#include "zelk/core/web_authority.hpp"
#include "zelk/shell/origin.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using zelk::shell::detail::NavigationPolicy;
using zelk::shell::detail::NavigationVerdict;
using zelk::testing::fuzz::check;

bool contains(const std::vector<std::string>& list, const std::string& s) {
  for (const auto& e : list) {
    if (e == s) return true;
  }
  return false;
}

void check_authority(std::string_view address) {
  const auto read = zelk::core::read_web_authority(address);
  if (!read) return;
  const std::string origin = read->origin();
  const auto again = zelk::core::read_web_authority(origin);
  check(again && again->origin() == origin && !again->userinfo);
  check(!read->host.empty());
  for (unsigned char c : read->host) {
    check(c > 0x20 && c < 0x7F && c != '@' && c != '\\' && c != '/' && c != '?' && c != '#' && c != '%');
    check(!(c >= 'A' && c <= 'Z'));
  }
  if (read->port) check(!((read->scheme == "http" && *read->port == 80) || (read->scheme == "https" && *read->port == 443)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  const bool open = input.front() != '0';
  input.remove_prefix(1);
  NavigationPolicy policy;
  policy.origins = {"zelk://localhost"};
  if (open) policy.open_rule = zelk::shell::detail::OpenRule::default_rule();

  bool first = true;
  while (!input.empty()) {
    const auto nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
    if (first) {
      first = false;
      if (auto extra = zelk::shell::origin_of(line); !extra.empty()) policy.origins.push_back(extra);
      continue;
    }
    const bool new_window = line.starts_with('1');
    if (!line.empty()) line.remove_prefix(1);
    check_authority(line);
    const auto verdict = policy.decide(line, new_window);
    const std::string origin = zelk::shell::origin_of(line);
    if (!origin.empty()) check(zelk::shell::origin_of(origin) == origin);
    const auto read = zelk::core::read_web_authority(line);
    const bool web = read && (read->scheme == "http" || read->scheme == "https");
    switch (verdict) {
      case NavigationVerdict::Allow:
        check(!new_window && line.size() <= zelk::shell::detail::kMaxOpenAddress);
        check(contains(policy.origins, origin));
        if (read && (web || read->scheme == zelk::shell::kAppScheme)) check(read->origin() == origin);
        if (read && read->scheme == zelk::shell::kAppScheme) {
          // Without the http rules the authority reads the same.
          const auto sep = line.find("://");
          check(sep != std::string_view::npos && line.substr(sep + 3).find('\\') >= line.substr(sep + 3).find_first_of("/?#"));
        }
        break;
      case NavigationVerdict::OpenExternally:
        check(new_window && open && web && !origin.empty());
        check(policy.open_rule->accepts(line));
        break;
      case NavigationVerdict::Refuse: break;
    }
  }
  return 0;
}
