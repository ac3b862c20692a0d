#include "platform/redact.hpp"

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

}  // namespace

std::string redact(std::string_view text) {
  std::string out(text);
  for (const auto& rule : compiled()) {
    // The label has no backslashes, so it is a literal rewrite.
    RE2::GlobalReplace(&out, *rule.re, rule.label);
  }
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
