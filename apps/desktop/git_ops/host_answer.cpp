/*
 * Turns the git hosts' unsuccessful answers into CommandErrors. host_message parses the body and
 * gathers its texts through add_text, and the errors for a rejected token and a refusal append the
 * result when it is not empty. The rate-limit functions work from the status and headers alone;
 * callers use is_rate_limited first and build the error from the same response.
 */
#include "host_answer.hpp"

#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/redact.hpp"
#include "host_access.hpp"
#include "zelk/core/strict_json.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::git_ops::hosts {

namespace {

constexpr size_t kMaxMessage = 500;

// The hosts nest their explanations two or three levels deep; deeper is not read, so
// that a body of nested lists cannot exhaust the stack.
constexpr int kMaxDepth = 8;

// Appends to what `out` already holds, parting texts with "; ", so successive calls build one
// line. Numbers, booleans and null add nothing.
void add_text(std::string& out, const nlohmann::json& v, int depth = 0) {
  if (depth > kMaxDepth) return;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s.empty()) return;
    if (!out.empty()) out += "; ";
    out += s;
  } else if (v.is_array()) {
    for (const auto& e : v) add_text(out, e, depth + 1);
  } else if (v.is_object()) {
    // GitLab's field map: {"source_branch": ["is invalid"]}.
    for (const auto& [k, e] : v.items()) {
      // Collected apart so that a field without text leaves no bare key behind, and so that a key
      // is written once for several texts.
      std::string inner;
      add_text(inner, e, depth + 1);
      if (inner.empty()) continue;
      if (!out.empty()) out += "; ";
      out += k + " " + inner;
    }
  }
}

// Steps back from byte 500 while it is a UTF-8 continuation byte, so no character is split: one
// starting at byte 499 is dropped whole and 499 bytes stay.
std::string cap_utf8(std::string s) {
  if (s.size() <= kMaxMessage) return s;
  size_t cut = kMaxMessage;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
  return s + "…";
}

// The whole value must be a number: "60" gives 60, while "60 s" or a date counts as no number.
// Negative values pass, so callers check the range.
std::optional<long long> header_number(const platform::HttpResponse& r, std::string_view name) {
  auto v = r.header(name);
  if (!v) return std::nullopt;
  long long n = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return n;
}

}  // namespace

std::string host_message(std::string_view body) {
  // A body that is not a JSON object, such as an HTML error page, yields no message.
  auto parsed = core::parse_outside_json_sorted(body);
  if (!parsed || !parsed->is_object()) return {};
  const nlohmann::json& j = *parsed;
  std::string out;
  if (auto m = j.find("message"); m != j.end()) add_text(out, *m);
  if (auto e = j.find("errors"); e != j.end() && e->is_array()) {
    for (const auto& item : *e) {
      if (item.is_object()) {
        if (auto m = item.find("message"); m != item.end()) add_text(out, *m);
      } else {
        add_text(out, item);
      }
    }
  }
  if (auto e = j.find("error"); e != j.end()) {
    if (e->is_object()) {
      if (auto m = e->find("message"); m != e->end()) add_text(out, *m);
      if (auto d = e->find("detail"); d != e->end()) add_text(out, *d);
    } else {
      add_text(out, *e);
    }
  }
  // Redaction runs before the cut, since a secret cut in half might no longer be recognised.
  return cap_utf8(platform::redact(out));
}

bool is_rate_limited(const platform::HttpResponse& r) {
  if (r.status == 429) return true;
  // A plain 403 usually means missing rights, so it needs a header as evidence. For retry-after
  // its presence is enough, even if the value is not a number.
  if (r.status != 403) return false;
  if (auto left = header_number(r, "x-ratelimit-remaining"); left && *left == 0) return true;
  return r.header("retry-after").has_value();
}

CommandError rate_limited_error(std::string_view host, const platform::HttpResponse& r) {
  std::string when = "a while";
  if (auto secs = header_number(r, "retry-after"); secs && *secs >= 0) {
    when = fmt::format("{} s", *secs);
  } else if (auto reset = header_number(r, "x-ratelimit-reset");
             reset && *reset > 0 && *reset <= core::kMaxDateTimeMs / 1000) {
    // Epoch seconds; a value past what a date can show says no more than "a while".
    when = core::rfc3339_from_ms(*reset * 1000);
  }
  return CommandError::http(
      fmt::format("{} rate limit reached ({} {}); retry after {}", host, r.status, http_reason_phrase(r.status), when));
}

CommandError token_rejected_error(std::string_view host, std::string_view account, const platform::HttpResponse& r) {
  auto msg = host_message(r.body);
  return CommandError::git_host(fmt::format("{} rejected the token stored as {} (401 Unauthorized){}{}", host, account,
                                            msg.empty() ? "" : ": ", msg));
}

CommandError refused_error(std::string_view what, const platform::HttpResponse& r) {
  auto msg = host_message(r.body);
  return CommandError::internal(
      fmt::format("{} returned {} {}{}{}", what, r.status, http_reason_phrase(r.status), msg.empty() ? "" : ": ", msg));
}

}  // namespace zelk::desktop::git_ops::hosts
