#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "byok/provider_config.hpp"
#include "ipc/command_error.hpp"
#include "zelk/core/provider.hpp"

namespace zelk::desktop::byok {

// The key-check endpoints that can tell a good key from a bad one.
enum class KeyCheck { Anthropic, OpenAi, OpenRouter };

// Which check a provider's key gets: Claude Code → Anthropic, Codex CLI →
// OpenAI; Aider, Cline and OpenCode take keys of several vendors, so the key's
// own prefix decides; Cursor CLI and Ollama keys cannot be checked in advance.
std::optional<KeyCheck> key_check_for(core::Provider p, std::string_view key);

inline constexpr std::string_view kRateLimitedText = "Rate limited — try again in 60s";

// The outcome of one probe. `error` is set when the probe could not decide
// (rate limit, server error, no connection); the record still gets the outcome.
struct ProbeOutcome {
  ValidationStatus status = ValidationStatus::Untested;
  std::string message;  // stored with the record; never holds the key
  std::optional<CommandError> error;
};

// One request to the provider's key-check endpoint (10 s time-out, no redirects).
ProbeOutcome probe_key(core::Provider p, const std::string& key);

}  // namespace zelk::desktop::byok
