/*
 * Checks endpoint parsing and the environment settings for endpoint and batching, without any
 * network. The parser tests run tables of good and bad URLs; the environment tests set or unset
 * each variable they depend on, so the outcome does not hinge on the shell that runs them.
 */
#include "zelk/core/observability/otlp_endpoint.hpp"
#include "zelk/testing/env.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "zelk/core/observability/batch_config.hpp"

namespace zelk::core::observability {
namespace {

TEST(OtlpEndpoint, ParsesCollectorUrls) {
  struct Case {
    const char* url;
    const char* target;
    bool tls;
  };
  // The cases without a port expect 443 for https and 80 for http. The others cover an upper-case
  // scheme, a trailing slash, and an IPv6 host whose brackets must survive into the target.
  for (const Case& c : {Case{"http://localhost:4317", "localhost:4317", false},
                        Case{"https://collector.example.com", "collector.example.com:443", true},
                        Case{"HTTP://127.0.0.1:9/", "127.0.0.1:9", false},
                        Case{"http://[::1]:4317/v1/logs", "[::1]:4317", false},
                        Case{"http://otel-collector", "otel-collector:80", false}}) {
    auto e = parse_otlp_endpoint(c.url);
    ASSERT_TRUE(e) << c.url << ": " << e.error();
    EXPECT_EQ(e->target(), c.target) << c.url;
    EXPECT_EQ(e->tls, c.tls) << c.url;
  }
}

TEST(OtlpEndpoint, RejectsMalformedUrlsWithTheReason) {
  for (const char* url : {"localhost:4317", "grpc://host:1", "http://", "http://:4317", "http://host:", "http://host:0",
                          "http://host:70000", "http://host:12ab", "http://us@host:1", "http://ho st:1",
                          "http://[::1", "http://[zz]:1", "not a url"}) {
    auto e = parse_otlp_endpoint(url);
    ASSERT_FALSE(e) << url;
    // Only the common prefix with the quoted URL is compared, so the wording of each reason can
    // change without touching this test.
    EXPECT_TRUE(e.error().starts_with(std::string("invalid OTLP endpoint `") + url + "`: ")) << e.error();
  }
}

using Env = zelk::testing::ScopedEnv;

TEST(OtlpEndpoint, ComesFromTheEnvironmentWithTheDefault) {
  {
    Env e("OTEL_EXPORTER_OTLP_ENDPOINT", std::nullopt);
    EXPECT_EQ(otlp_endpoint_from_environment(), "http://localhost:4317");
  }
  {
    // A variable that is set but empty must act like an unset one.
    Env e("OTEL_EXPORTER_OTLP_ENDPOINT", "");
    EXPECT_EQ(otlp_endpoint_from_environment(), "http://localhost:4317");
  }
  Env e("OTEL_EXPORTER_OTLP_ENDPOINT", "https://otel.internal:4317");
  EXPECT_EQ(otlp_endpoint_from_environment(), "https://otel.internal:4317");
}

TEST(BatchConfig, ReadsTheVariablesAndKeepsDefaultsForBadValues) {
  struct Case {
    // An empty optional stands for an unset variable, which differs from one set to a bad value.
    std::optional<const char*> queue, batch, delay;
    size_t want_queue, want_batch;
    long want_delay_ms;
  };
  // The second row has blanks around the 10, which are trimmed. The third fails in three ways, by
  // sign, by zero and by a trailing unit, and each setting falls back on its own.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, 2048, 512, 5000},
      {"100", " 10 ", "250", 100, 10, 250},
      {"-5", "0", "5s", 2048, 512, 5000},
  };
  for (const auto& c : cases) {
    Env q("OTEL_BLRP_MAX_QUEUE_SIZE", c.queue);
    Env b("OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", c.batch);
    Env d("OTEL_BLRP_SCHEDULE_DELAY", c.delay);
    const auto got = BatchConfig::from_environment();
    EXPECT_EQ(got.max_queue_size, c.want_queue) << c.queue.value_or("(unset)");
    EXPECT_EQ(got.max_export_batch_size, c.want_batch) << c.batch.value_or("(unset)");
    EXPECT_EQ(got.schedule_delay.count(), c.want_delay_ms) << c.delay.value_or("(unset)");
  }
  // The default batch of 512 is larger than this queue, so it has to come down to 64.
  Env q("OTEL_BLRP_MAX_QUEUE_SIZE", "64");
  Env b("OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", std::nullopt);
  EXPECT_EQ(BatchConfig::from_environment().max_export_batch_size, 64u) << "a batch never exceeds the queue";
}

}  // namespace
}  // namespace zelk::core::observability
