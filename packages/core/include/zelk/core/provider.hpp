#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zelk::core {

// The seven coding-agent tools.
enum class Provider { ClaudeCode, CodexCli, CursorCli, Aider, Cline, OpenCode, Ollama };

inline constexpr std::array<Provider, 7> kAllProviders = {
    Provider::ClaudeCode, Provider::CodexCli, Provider::CursorCli, Provider::Aider,
    Provider::Cline,      Provider::OpenCode, Provider::Ollama};

// Wire and database text: claude_code, codex_cli, cursor_cli, aider, cline, open_code, ollama.
std::string_view provider_wire(Provider p);

// Byte-exact match of the wire text.
std::optional<Provider> provider_from_wire(std::string_view text);

}  // namespace zelk::core
