#pragma once
// The MCP server's configuration file ~/.zelk/mcp.toml.
#include <expected>
#include <string>
#include <string_view>

namespace zelk::mcp {

struct ServerConfig {
  std::string log_level;
  std::string db_path;
  bool operator==(const ServerConfig&) const = default;
};

struct EmbeddingsConfig {
  std::string backend;
  std::string model_path;
  std::string tokenizer_path;
  std::string ollama_url;
  bool operator==(const EmbeddingsConfig&) const = default;
};

struct FeaturesConfig {
  bool search_decisions_local = true;
  bool operator==(const FeaturesConfig&) const = default;
};

struct McpConfig {
  ServerConfig server;
  EmbeddingsConfig embeddings;
  FeaturesConfig features;
  bool operator==(const McpConfig&) const = default;
};

inline constexpr std::string_view kDefaultOllamaUrl = "http://127.0.0.1:11434";

McpConfig default_config();
// The twelve-line text written for a missing file.
std::string render_config(const McpConfig& config);

// ~/.zelk/mcp.toml, or "could not resolve home directory".
std::expected<std::string, std::string> config_path();

// Parses a document's text onto McpConfig; errors carry the reader's text.
std::expected<McpConfig, std::string> parse_config(std::string_view text, std::string_view source_name);

// Reads the file, or writes the defaults when (and only when) it does not exist.
std::expected<McpConfig, std::string> load_or_bootstrap_config(const std::string& path);

}  // namespace zelk::mcp
