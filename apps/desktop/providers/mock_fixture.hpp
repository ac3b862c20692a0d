#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelk::desktop::providers {

struct MockCost {
  int64_t tokens_in = 0;
  int64_t tokens_out = 0;
  int64_t cost_usd_cents = 0;
  int64_t duration_ms = 0;
};

struct MockTask {
  std::string prompt_match;
  std::vector<nlohmann::ordered_json> stream_chunks;
  std::string diff;
  MockCost cost;
  nlohmann::ordered_json conflict_prediction;
};

struct MockResponseFile {
  std::string project_slug;
  std::vector<MockTask> tasks;
};

// The fixture used when the file cannot be read or parsed.
MockResponseFile default_mock_fixture();

// Every listed key required (or the record as an array of its values in
// order), unknown keys ignored, a repeated key refused; nothing but white space
// after the value. nullopt on any fault.
std::optional<MockResponseFile> parse_mock_fixture(std::string_view text);

}  // namespace zelk::desktop::providers
