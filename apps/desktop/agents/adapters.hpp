/*
 * Declares the coding-agent tools as classes behind the AgentAdapter interface, in two layers.
 * RealAdapter answers the cost and installation questions once for all of them, using the kind()
 * and binary() that a concrete class supplies. The concrete classes add what differs per tool:
 * command arguments, the environment variable handed to it, and how token usage is read from its
 * output. No class here has data members, so an instance carries nothing from one call to the
 * next.
 */
#pragma once

#include "agents/agent_adapter.hpp"

namespace zelk::desktop::agents {

// What every real adapter shares: its cost record comes from the run alone and
// its installation check looks for binary() on PATH.
class RealAdapter : public AgentAdapter {
 public:
  // Does not call parse_usage, so tokens, model and cost stay empty in the record even for tools
  // whose output reports them.
  core::CoreResult<CostRecord> collect_cost(const RunRecord& run) const override;
  // Searches PATH for binary() at the time of the call and runs the hit with --version, so it can
  // block for as long as kVersionTimeLimit.
  core::CoreResult<void> check_installed() const override;
};

class ClaudeCodeAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::ClaudeCode; }
  std::string_view binary() const override { return "claude"; }
  // The prompt is left out of the returned arguments, which are the same for every prompt.
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

class CodexCliAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::CodexCli; }
  std::string_view binary() const override { return "codex"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  // Sums over the turn.completed events in the output; nullopt means that none of them carried a
  // usage entry.
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

class CursorCliAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::CursorCli; }
  std::string_view binary() const override { return "cursor-agent"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

class AiderAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::Aider; }
  std::string_view binary() const override { return "aider"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  // Reads the first token line only; nullopt also when neither of its numbers fits int64_t.
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

class ClineAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::Cline; }
  std::string_view binary() const override { return "cline"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

class OpenCodeAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::OpenCode; }
  std::string_view binary() const override { return "opencode"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  EnvPairs env(std::string_view key) const override;
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

inline constexpr std::string_view kDefaultOllamaModel = "qwen2.5-coder";
inline constexpr std::string_view kDefaultOllamaHost = "http://127.0.0.1:11434";

// Model (ZELK_OLLAMA_MODEL) and endpoint (OLLAMA_HOST) are read at every call.
class OllamaAdapter final : public RealAdapter {
 public:
  core::Provider kind() const override { return core::Provider::Ollama; }
  std::string_view binary() const override { return "ollama"; }
  std::vector<std::string> build_args(std::string_view prompt) const override;
  // Ignores key: the one pair returned is the endpoint, not a credential.
  EnvPairs env(std::string_view key) const override;
  std::optional<AgentUsage> parse_usage(std::string_view output) const override;
};

}  // namespace zelk::desktop::agents
