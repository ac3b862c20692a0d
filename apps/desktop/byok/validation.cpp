#include "byok/validation.hpp"

#include <chrono>

#include <fmt/format.h>

#include "byok/endpoints.hpp"
#include "platform/http.hpp"
#include "platform/redact.hpp"

namespace zelk::desktop::byok {
namespace {

struct CheckSpec {
  const char* vendor;
  const char* seam;  // test-build override name
  const char* base;
  const char* path;
};

CheckSpec spec_of(KeyCheck c) {
  switch (c) {
    case KeyCheck::Anthropic: return {"Anthropic", "anthropic", "https://api.anthropic.com", "/v1/models"};
    case KeyCheck::OpenAi: return {"OpenAI", "openai", "https://api.openai.com", "/v1/models"};
    case KeyCheck::OpenRouter: return {"OpenRouter", "openrouter", "https://openrouter.ai", "/api/v1/key"};
  }
  return {"", "", "", ""};
}

std::optional<KeyCheck> by_prefix(std::string_view key) {
  if (key.starts_with("sk-ant-")) return KeyCheck::Anthropic;
  if (key.starts_with("sk-or-")) return KeyCheck::OpenRouter;
  if (key.starts_with("sk-")) return KeyCheck::OpenAi;
  return std::nullopt;
}

}  // namespace

std::optional<KeyCheck> key_check_for(core::Provider p, std::string_view key) {
  switch (p) {
    case core::Provider::ClaudeCode: return KeyCheck::Anthropic;
    case core::Provider::CodexCli: return KeyCheck::OpenAi;
    case core::Provider::Aider:
    case core::Provider::Cline:
    case core::Provider::OpenCode: return by_prefix(key);
    case core::Provider::CursorCli:
    case core::Provider::Ollama: return std::nullopt;
  }
  return std::nullopt;
}

ProbeOutcome probe_key(core::Provider p, const std::string& key) {
  const auto check = key_check_for(p, key);
  if (!check) {
    return {ValidationStatus::Untested,
            fmt::format("{} keys cannot be checked in advance", provider_display_name(p)), std::nullopt};
  }
  const CheckSpec spec = spec_of(*check);
  platform::HttpRequest req{.url = platform::join_url(endpoint_base(spec.seam, spec.base), spec.path),
                  .timeout = std::chrono::seconds(10),
                  .max_response_bytes = 1u << 20};
  if (*check == KeyCheck::Anthropic) {
    req.headers = {{"x-api-key", key, true}, {"anthropic-version", "2023-06-01"}};
  } else {
    req.headers = {{"Authorization", "Bearer " + key, true}};
  }
  auto res = platform::http_send(req);
  if (!res) {
    // A refused header means the key holds characters no header can carry.
    std::string why = platform::redact(res.error().message);
    const std::string msg = fmt::format("{} key check failed: {}", spec.vendor, why);
    return {ValidationStatus::Untested, msg, CommandError::http(msg)};
  }
  const long status = res->status;
  if (status >= 200 && status <= 299) return {ValidationStatus::Valid, fmt::format("Key accepted by {}", spec.vendor), {}};
  if (status == 401 || status == 403) {
    return {ValidationStatus::Invalid, fmt::format("Key rejected by {} (HTTP {})", spec.vendor, status), {}};
  }
  if (status == 429) return {ValidationStatus::Untested, std::string(kRateLimitedText), CommandError::http(std::string(kRateLimitedText))};
  const std::string msg = fmt::format("{} key check answered HTTP {}", spec.vendor, status);
  return {ValidationStatus::Untested, msg, CommandError::http(msg)};
}

}  // namespace zelk::desktop::byok
