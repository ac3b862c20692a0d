// The sync client against the cloud stand-in: both calls end to end, every
// answer scenario with its exact error, the header guards and the body limit.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cloud_stand_in.hpp"
#include "recording_events.hpp"
#include "cloud_sync/client.hpp"
#include "cloud_sync/cloud_api.hpp"

namespace zelk::desktop::cloud_sync {
namespace {

using namespace std::chrono_literals;
using test::CloudStandIn;
using test::kBodyCanary;
using test::kTokenCanary;

// The cases below put this after a prefix, and those without a trailing '*' pass only when the
// whole body text, marker included, comes out exactly like this.
const std::string kRedactedBody = "upstream said [REDACTED:anthropic]";

// Builds the same content on every call, which lets the end-to-end test serialize a second copy
// and compare it with the body that arrived.
SyncPushRequest two_rows() {
  SyncPushRequest req{.project_id = "P1", .device_id = "D1", .lamport_clock = 0, .rows = {}};
  for (const char* id : {"S1", "S2"}) {
    req.rows.push_back({.table = "squad", .id = id, .payload = {{"name", id}, {"status", "pending"}},
                        .lamport_clock = 0, .device_id = "D1", .deleted_at = std::nullopt});
  }
  return req;
}

TEST(SyncClient, PushTwoRowsAndPullAPageEndToEnd) {
  CloudStandIn cloud;
  cloud.set("push", "200", R"({"accepted":2,"conflicts":[{"table":"squad","row_id":"S2"}]})");
  cloud.set("pull", "200",
            R"({"rows":[{"id":"R1","table":"squad","payload":{"name":"x"},"lamport_clock":3,"device_id":"D9"}],"next_cursor":"c1","has_more":false})");
  // The extra slashes must not reach the request: the paths seen below start with a single '/'.
  SyncClient client(cloud.base() + "///");

  auto pushed = client.push(kTokenCanary, "KEY-1", two_rows());
  ASSERT_TRUE(pushed) << pushed.error().display();
  EXPECT_EQ(pushed->accepted, 2u);
  ASSERT_EQ(pushed->conflicts.size(), 1u);
  EXPECT_EQ(pushed->conflicts[0].row_id, "S2");

  // The space, '&', '+', '/' and '=' would change the meaning of a raw query. Only the path is
  // compared here; the next test pins the query text.
  auto page = client.pull(kTokenCanary, "P 1&x", std::string("c0+/="), 200);
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(page->rows[0].lamport_clock, 3);
  EXPECT_EQ(page->next_cursor, "c1");
  ASSERT_TRUE(client.pull(kTokenCanary, "P1", std::nullopt, 200));

  const auto seen = cloud.seen();
  // One push and two pulls, in call order, so the indexes below depend on nothing else having been
  // sent.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/sync/push");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + kTokenCanary);
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("Idempotency-Key"), "KEY-1");
  EXPECT_EQ(seen[0].body, *write_push_request(two_rows()));
  EXPECT_EQ(seen[1].method, "GET");
  // The key belongs to pushes: a pull must show none, though it has the same content type.
  EXPECT_EQ(seen[1].header("Idempotency-Key"), "");
  EXPECT_EQ(seen[1].header("Content-Type"), "application/json");
  // The raw query, in its order: project_id, limit, then since.
  EXPECT_EQ(seen[1].path, "/v1/sync/pull");
  EXPECT_EQ(seen[2].path, "/v1/sync/pull");
}

TEST(SyncClient, PullQueryIsFormEncodedInOrder) {
  // A space becomes '+', so a literal '+' has to become %2B to stay distinct. '*', '-', '.' and
  // '_' pass unchanged, while '~' is encoded as %7E.
  EXPECT_EQ(form_encode("P 1&x=/+*-._~"), "P+1%26x%3D%2F%2B*-._%7E");
  CloudStandIn cloud;
  SyncClient client(cloud.base());
  // An empty cursor is not the same as no cursor: std::string("") still sends "since=", and
  // std::nullopt leaves the parameter out.
  ASSERT_TRUE(client.pull(kTokenCanary, "P 1", std::string(""), 200));
  ASSERT_TRUE(client.pull(kTokenCanary, "P1", std::nullopt, 7));
  EXPECT_EQ(cloud.targets(), (std::vector<std::string>{"/v1/sync/pull?project_id=P+1&limit=200&since=",
                                                        "/v1/sync/pull?project_id=P1&limit=7"}));
}

// One case drives both calls. The kind and the throttled flag must agree between push and pull,
// but the texts are separate because an error can name a field of the answer, as duplicate_keys
// does with /accepted and /rows.
struct Scenario {
  const char* scenario;
  SyncClientErrorKind kind;
  std::string push_text;  // display text; a trailing '*' means "starts with"
  std::string pull_text;
  bool throttled = false;  // the service asked for less traffic
};

// For "retryable: *" the first 11 characters, "retryable: ", must open the text and anything may
// follow. An empty want has no last character to look at, so it skips that branch and matches only
// an empty text.
bool matches(const std::string& got, const std::string& want) {
  if (!want.empty() && want.back() == '*') return got.starts_with(want.substr(0, want.size() - 1));
  return got == want;
}

TEST(SyncClient, EachAnswerScenarioGivesItsErrorKindAndText) {
  using K = SyncClientErrorKind;
  // A 2xx status alone is not success: bad_json, duplicate_keys and empty_204 all end as Json
  // errors. 429 and 503 set throttled while 500 does not, although all three are Retryable. In
  // echo_200 the parser's message would quote the input it last read, so the expected text has
  // '...' in that place.
  const std::vector<Scenario> cases = {
      {"400", K::BadRequest, "bad request: " + kRedactedBody, "bad request: " + kRedactedBody},
      {"401", K::Unauthorized, "unauthorized", "unauthorized"},
      {"403", K::UnexpectedStatus, "unexpected status: 403", "unexpected status: 403"},
      {"404", K::NotFound, "not found", "not found"},
      // The first request under the key is still being processed: the same key goes again later.
      {"409", K::Retryable, "retryable: 409 still being processed: " + kRedactedBody,
       "retryable: 409 still being processed: " + kRedactedBody},
      {"413", K::Retryable, "retryable: 413 payload too large: " + kRedactedBody,
       "retryable: 413 payload too large: " + kRedactedBody},
      {"422", K::Conflict, "conflict: " + kRedactedBody, "conflict: " + kRedactedBody},
      {"429", K::Retryable, "retryable: 429 rate limited: " + kRedactedBody,
       "retryable: 429 rate limited: " + kRedactedBody, true},
      {"500", K::Retryable, "retryable: 500: " + kRedactedBody, "retryable: 500: " + kRedactedBody},
      {"503", K::Retryable, "retryable: 503: " + kRedactedBody, "retryable: 503: " + kRedactedBody, true},
      {"redirect", K::UnexpectedStatus, "unexpected status: 302", "unexpected status: 302"},
      {"bad_json", K::Json, "json: [json.exception.parse_error.101] parse error at line 1, column 13*",
       "json: [json.exception.parse_error.101] parse error at line 1, column 13*"},
      {"duplicate_keys", K::Json, "json: duplicate field at /accepted", "json: duplicate field at /rows"},
      {"empty_204", K::Json, "json: [json.exception.parse_error*", "json: [json.exception.parse_error*"},
      {"slow", K::Retryable, "retryable: request timed out after 300 ms", "retryable: request timed out after 300 ms"},
      // The token sent back by the service never reaches the error text.
      {"echo_500", K::Retryable, "retryable: 500: rejected request with headers: Authorization: Bearer [REDACTED:session-token]",
       "retryable: 500: rejected request with headers: Authorization: Bearer [REDACTED:session-token]"},
      {"echo_200", K::Json, "json: [json.exception.parse_error.101] parse error at line 2, column 0: syntax error while "
       "parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '...'",
       "json: [json.exception.parse_error.101] parse error at line 2, column 0: syntax error while "
       "parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '...'"},
  };
  CloudStandIn cloud;
  // The short limit keeps the "slow" case quick, and its value shows up in that case's text,
  // "timed out after 300 ms".
  SyncClient client(cloud.base(), 300ms);
  for (const auto& c : cases) {
    cloud.set("push", c.scenario);
    cloud.set("pull", c.scenario);
    auto pushed = client.push(kTokenCanary, "K", two_rows());
    ASSERT_FALSE(pushed) << c.scenario;
    EXPECT_EQ(pushed.error().kind, c.kind) << c.scenario;
    EXPECT_TRUE(matches(pushed.error().display(), c.push_text)) << c.scenario << ": " << pushed.error().display();
    auto pulled = client.pull(kTokenCanary, "P1", std::nullopt, 200);
    ASSERT_FALSE(pulled) << c.scenario;
    EXPECT_EQ(pulled.error().kind, c.kind) << c.scenario;
    EXPECT_TRUE(matches(pulled.error().display(), c.pull_text)) << c.scenario << ": " << pulled.error().display();
    EXPECT_EQ(pushed.error().throttled, c.throttled) << c.scenario;
    EXPECT_EQ(pulled.error().throttled, c.throttled) << c.scenario;
    for (const auto& text : {pushed.error().display(), pulled.error().display()}) {
      // Checked for each case, since a '*' match says nothing about the rest of the text.
      EXPECT_EQ(text.find("CANARY"), std::string::npos) << text;
    }
  }
  // A redirect is never followed with the bearer token.
  EXPECT_EQ(cloud.count("/elsewhere"), 0u);
}

TEST(SyncClient, TransportFailuresAndUnusableBasesAreRetryable) {
  CloudStandIn cloud;
  const std::vector<std::pair<std::string, std::string>> bases = {
      {cloud.closing_base(), "retryable: *"},
      {"http://127.0.0.1:" + std::to_string(testing::dead_port()), "retryable: *"},
      {"", "retryable: not a usable URL*"},
      {"http://sync.example.com", "retryable: refusing plain http:// to non-loopback host sync.example.com; use https://"},
      {kDefaultCloudApiUrl, "retryable: no cloud API address is configured: set ZELK_CLOUD_API_URL*"},
  };
  for (const auto& [base, want] : bases) {
    SyncClient client(base, 2s);
    auto pushed = client.push(kTokenCanary, "K", two_rows());
    ASSERT_FALSE(pushed) << base;
    EXPECT_EQ(pushed.error().kind, SyncClientErrorKind::Retryable) << base;
    EXPECT_TRUE(matches(pushed.error().display(), want)) << base << ": " << pushed.error().display();
    auto pulled = client.pull(kTokenCanary, "P1", std::nullopt, 200);
    ASSERT_FALSE(pulled) << base;
    EXPECT_TRUE(matches(pulled.error().display(), want)) << base << ": " << pulled.error().display();
  }
}

TEST(SyncClient, HeaderGuardsRefuseBeforeSending) {
  CloudStandIn cloud;
  SyncClient client(cloud.base());
  // A line feed inside a header value would end the header line, so the token is refused, and so
  // is one with the control character 0x7F. The key is checked too, with a text of its own.
  auto lf = client.push("tok\nen", "K", two_rows());
  ASSERT_FALSE(lf);
  EXPECT_EQ(lf.error().display(), "bad request: malformed authorization token");
  EXPECT_EQ(client.pull("tok\x7f", "P", std::nullopt, 200).error().display(),
            "bad request: malformed authorization token");
  EXPECT_EQ(client.push(kTokenCanary, "K\x01", two_rows()).error().display(),
            "bad request: malformed idempotency-key (non-ASCII)");
  // No request at all arrived, so the three refusals came before sending.
  EXPECT_EQ(cloud.seen().size(), 0u);

  // The other side of the guards: a tab in the token, the two UTF-8 bytes 0xC3 0xA9 in the key and
  // an empty key are all accepted, and each push arrives.
  EXPECT_TRUE(client.push("tok\ten", "K", two_rows()));
  EXPECT_TRUE(client.push(kTokenCanary, "K\xc3\xa9", two_rows()));
  EXPECT_TRUE(client.push(kTokenCanary, "", two_rows()));
  EXPECT_EQ(cloud.count("/v1/sync/push"), 3u);
}

TEST(SyncClient, BodyLimitIsTwoMebibytesInclusive) {
  CloudStandIn cloud;
  SyncClient client(cloud.base());
  SyncPushRequest req{.project_id = "P", .device_id = "D", .lamport_clock = 0, .rows = {}};
  req.rows.push_back({.table = "squad", .id = "S", .payload = "", .lamport_clock = 0, .device_id = "D", .deleted_at = {}});
  // Size of the request with an empty payload string, whose two quotes are already counted. An 'x'
  // needs no escaping, so each one adds exactly one byte, and kPushBodyLimit - overhead of them
  // fill the body to the limit.
  const size_t overhead = write_push_request(req)->size();
  req.rows[0].payload = std::string(kPushBodyLimit - overhead, 'x');
  // Confirms that arithmetic first; otherwise the push below might not be testing the boundary.
  ASSERT_EQ(write_push_request(req)->size(), kPushBodyLimit);
  EXPECT_TRUE(client.push(kTokenCanary, "K", req));
  EXPECT_EQ(cloud.count("/v1/sync/push"), 1u);

  // One byte more gives 2097153, against a limit of 2 * 1024 * 1024 = 2097152.
  req.rows[0].payload = std::string(kPushBodyLimit - overhead + 1, 'x');
  auto over = client.push(kTokenCanary, "K", req);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncClientError::payload_too_large(2'097'153));
  EXPECT_EQ(over.error().display(), "payload too large: 2097153 bytes (limit 2097152)");
  // Still the one push from before: the oversized body was refused without a request.
  EXPECT_EQ(cloud.count("/v1/sync/push"), 1u);
}

TEST(SyncClient, CancelEndsAHangingRequestAtOnce) {
  CloudStandIn cloud;
  cloud.set("pull", "slow");
  SyncClient client(cloud.base());
  const auto started = std::chrono::steady_clock::now();
  // pull() blocks this thread, so the cancel has to come from another one. The lambda holds
  // references to client and cloud, which therefore must outlive the thread.
  std::thread canceller([&client, &cloud] {
    // Once the request hangs in the stand-in.
    (void)test::eventually([&] { return cloud.arrivals("/v1/sync/pull").size() == 1; });
    // Runs whether or not the wait saw the request, so the pull is cancelled in either case.
    client.cancel();
  });
  auto pulled = client.pull(kTokenCanary, "P", std::nullopt, 200);
  // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  canceller.join();
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(pulled);
  // The text tells a cancel from a time-out, which would also be Retryable.
  EXPECT_EQ(pulled.error().display(), "retryable: request cancelled");
  EXPECT_LT(took, 1500ms);
  // A cancelled client sends nothing more.
  EXPECT_EQ(client.push(kTokenCanary, "K", two_rows()).error().display(), "retryable: request cancelled");
}

// The environment belongs to the whole process, so the variable is removed again at the end to
// keep it from later tests.
TEST(SyncClient, BaseUrlComesFromTheEnvironmentOrTheReservedDefault) {
  ::unsetenv("ZELK_CLOUD_API_URL");
  // The .invalid top-level domain is reserved and never resolves to a real host.
  EXPECT_EQ(SyncClient::from_env().base_url(), "https://api.zelk.invalid");
  ::setenv("ZELK_CLOUD_API_URL", "", 1);
  // Set but empty counts as set: there is no fall back to the default, and requests on an empty
  // base fail as "not a usable URL".
  EXPECT_EQ(SyncClient::from_env().base_url(), "");
  ::setenv("ZELK_CLOUD_API_URL", "https://sync.test/", 1);
  // The value is reported as given, trailing slash included.
  EXPECT_EQ(SyncClient::from_env().base_url(), "https://sync.test/");
  ::unsetenv("ZELK_CLOUD_API_URL");
}

}  // namespace
}  // namespace zelk::desktop::cloud_sync
