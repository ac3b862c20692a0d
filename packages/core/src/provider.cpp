/*
 * Converts providers to and from their wire names; parsing searches kAllProviders through
 * provider_wire, so the spellings live in one switch and a provider absent from that list cannot
 * be parsed.
 */
#include "zelk/core/provider.hpp"

namespace zelk::core {

std::string_view provider_wire(Provider p) {
  switch (p) {
    case Provider::ClaudeCode: return "claude_code";
    case Provider::CodexCli: return "codex_cli";
    case Provider::CursorCli: return "cursor_cli";
    case Provider::Aider: return "aider";
    case Provider::Cline: return "cline";
    case Provider::OpenCode: return "open_code";
    case Provider::Ollama: return "ollama";
  }
  return "";
}

std::optional<Provider> provider_from_wire(std::string_view text) {
  for (Provider p : kAllProviders) {
    if (provider_wire(p) == text) return p;
  }
  return std::nullopt;
}

}  // namespace zelk::core
