#pragma once
// The pluggable stages of a tokenizer, built from their JSON descriptions.
#include "embeddings/tokenizer/regex.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::mcp::tok {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual std::string apply(std::string_view text) const = 0;
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Splits each piece further; empty pieces are dropped.
  virtual std::vector<std::string> apply(std::vector<std::string> pieces) const = 0;
};

// A null description gives a null pointer (no stage).
std::expected<std::unique_ptr<Normalizer>, std::string> make_normalizer(const nlohmann::json& desc);
std::expected<std::unique_ptr<PreTokenizer>, std::string> make_pre_tokenizer(const nlohmann::json& desc);

}  // namespace zelk::mcp::tok
