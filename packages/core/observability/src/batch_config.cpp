/*
 * Reads the log batching limits from the OTEL_BLRP_* variables. An unset or unusable variable
 * leaves its default in place, so a typing error cannot stop logging. The batch size is checked
 * against the queue size only once both have been read.
 */
#include "zelk/core/observability/batch_config.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace zelk::core::observability {
namespace {

// A positive decimal integer, surrounding blanks allowed.
std::optional<uint64_t> positive_env(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw) return std::nullopt;
  std::string_view text(raw);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Three tests for three failures: "-5" does not parse as unsigned, "5s" leaves text behind the
  // number, and zero is refused by value.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

BatchConfig BatchConfig::from_environment() {
  BatchConfig config;
  if (auto v = positive_env("OTEL_BLRP_MAX_QUEUE_SIZE")) config.max_queue_size = static_cast<size_t>(*v);
  if (auto v = positive_env("OTEL_BLRP_MAX_EXPORT_BATCH_SIZE")) config.max_export_batch_size = static_cast<size_t>(*v);
  if (auto v = positive_env("OTEL_BLRP_SCHEDULE_DELAY")) {
    // A day is far beyond any useful delay; larger values would overflow clock arithmetic.
    config.schedule_delay = std::chrono::milliseconds(std::min<uint64_t>(*v, 86'400'000));
  }
  // With the queue set to 64 and the batch left at 512, the batch becomes 64.
  if (config.max_export_batch_size > config.max_queue_size) config.max_export_batch_size = config.max_queue_size;
  return config;
}

}  // namespace zelk::core::observability
