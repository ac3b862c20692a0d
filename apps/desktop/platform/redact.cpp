#include "platform/redact.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <re2/re2.h>

namespace zelk::desktop::platform {
namespace {

struct Rule {
  const char* pattern;
  const char* label;
};

// Order matters: Anthropic, Cursor, OpenRouter, OpenAI project, legacy OpenAI, Cline.
constexpr std::array<Rule, 6> kRules = {{
    {R"(sk-ant-[A-Za-z0-9_\-]+)", "[REDACTED:anthropic]"},
    {R"(crsr_[A-Za-z0-9_\-]{16,}|key_[A-Za-z0-9]{32,})", "[REDACTED:cursor]"},
    {R"(sk-or-[A-Za-z0-9_\-]+)", "[REDACTED:openrouter]"},
    {R"(sk-proj-[A-Za-z0-9_\-]+)", "[REDACTED:openai]"},
    {R"(sk-[A-Za-z0-9]{48,})", "[REDACTED:openai]"},
    {R"(cline_[A-Za-z0-9_\-]{16,})", "[REDACTED:cline]"},
}};

struct Compiled {
  std::unique_ptr<RE2> re;
  std::string label;
};

const std::array<Compiled, kRules.size()>& compiled() {
  static const auto rules = [] {
    std::array<Compiled, kRules.size()> out;
    RE2::Options opts;
    opts.set_log_errors(false);
    for (size_t i = 0; i < kRules.size(); ++i) {
      out[i].re = std::make_unique<RE2>(kRules[i].pattern, opts);
      out[i].label = kRules[i].label;
    }
    return out;
  }();
  return rules;
}

// The vendor prefixes a key's letters may run into.
constexpr std::array<std::string_view, 4> kPrefixes = {"sk-", "crsr_", "key_", "cline_"};

// How many trailing letters of text[start, end) begin a vendor prefix that the text
// after `end` completes: a letters-and-digits pattern stops at the '-' or '_' of a key
// written right after it and would take that key's first letters along, leaving its
// secret without the prefix that a later pattern needs.
size_t prefix_tail(std::string_view text, size_t start, size_t end) {
  size_t keep = 0;
  for (std::string_view p : kPrefixes) {
    for (size_t k = std::min(p.size() - 1, end - start - 1); k > keep; --k) {
      if (text.substr(end - k, k) == p.substr(0, k) && text.substr(end).starts_with(p.substr(k))) {
        keep = k;
        break;
      }
    }
  }
  return keep;
}

std::string replace_all(std::string_view text, const Compiled& rule) {
  std::string out;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() &&
         rule.re->Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = static_cast<size_t>(match.data() - text.data());
    size_t end = start + match.size();
    if (end == start) break;  // the patterns never match empty text
    end -= prefix_tail(text, start, end);
    out.append(text.substr(pos, start - pos));
    out += rule.label;
    pos = end;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

}  // namespace

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : compiled()) out = replace_all(out, rule);
  return out;
}

nlohmann::json redact_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return redact(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      auto out = nlohmann::json::array();
      for (const auto& item : value) out.push_back(redact_json(item));
      return out;
    }
    case nlohmann::json::value_t::object: {
      auto out = nlohmann::json::object();
      for (const auto& [k, v] : value.items()) out[redact(k)] = redact_json(v);
      return out;
    }
    default:
      return value;
  }
}

}  // namespace zelk::desktop::platform
