// A git host's answer that is not a result: status, headers and body as a host sends
// them. The input is a status line, "name: value" header lines, an empty line and the
// body. Whatever they hold, the explanation stays short valid text and every error
// message is built without fault ("a while" when a reset time is past any date). A body
// with a NUL or a repeated key explains nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "git_ops/host_answer.hpp"
#include "zelk/core/utf8.hpp"
#include "zelk/testing/fuzz_check.hpp"
#include "zelk/testing/json_shape.hpp"

namespace {

namespace hosts = zelk::desktop::git_ops::hosts;
using zelk::desktop::platform::HttpResponse;

using zelk::testing::fuzz::check;

std::string_view next_line(std::string_view& text) {
  const auto end = text.find('\n');
  const auto line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpResponse r;
  const auto status = next_line(text);
  long code = 0;
  for (char c : status.substr(0, 4)) {
    if (c < '0' || c > '9') break;
    code = code * 10 + (c - '0');
  }
  r.status = code;
  for (auto line = next_line(text); !line.empty(); line = next_line(text)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    r.headers.emplace_back(lower(line.substr(0, colon)), std::string(value));
  }
  r.body = std::string(text);

  const std::string message = hosts::host_message(r.body);
  check(message.size() <= 500 + std::string_view("…").size());
  if (const auto shape = zelk::testing::json_shape(r.body); shape.nul || shape.repeated_key) check(message.empty());
  if (zelk::core::utf8::is_valid(r.body)) check(zelk::core::utf8::is_valid(message));

  (void)hosts::is_rate_limited(r);
  for (const auto& e : {hosts::rate_limited_error("GitHub", r), hosts::token_rejected_error("GitLab", "git:gitlab", r),
                        hosts::refused_error("Bitbucket pull request", r)}) {
    check(!e.text().empty() && !e.display().empty());
  }
  return 0;
}
