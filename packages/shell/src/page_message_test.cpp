/*
 * Pins the exact refusal texts and results of the page message readers, and the timing of
 * WarningLimit. The reader tests are tables of inputs with the expected text, and success and
 * refusal are both turned into one string so that a single comparison covers either outcome. The
 * time test passes its own time points, so it does not wait. No test depends on another.
 */
#include "page_message.hpp"

#include "warning_limit.hpp"

#include <gtest/gtest.h>

namespace zelk::shell::detail {
namespace {

using nlohmann::json;

// "hello", "invoke token|cmd|args", or the refusal text.
std::string read(std::string_view text) {
  auto m = read_page_message(text);
  if (!m) return m.error();
  if (m->kind == PageMessage::Kind::Hello) return "hello";
  // The separators keep empty fields visible: an invoke with only a `cmd` of echo gives "invoke
  // |echo|".
  return "invoke " + m->token + "|" + m->command + "|" + m->args_json;
}

TEST(PageMessage, MembersAreTypeCheckedAndRefusalsNameTheMember) {
  using namespace std::string_view_literals;
  // The inputs are string_views because some hold a NUL: the `sv` suffix keeps the full length,
  // where a plain literal would end at the NUL and test a valid hello. {"kind":"hello"} fills
  // offsets 0 to 15, so the NUL after it is at 16. The last row shows that repeated members are
  // refused even inside one that a hello ignores.
  const std::pair<std::string_view, const char*> cases[] = {
      {R"({"kind":"hello"})", "hello"},
      {R"({"kind":"hello","token":5})", "hello"},  // a handshake reads nothing else
      {R"({"kind":"invoke","token":"t","cmd":"echo","args":"{}"})", "invoke t|echo|{}"},
      {R"({"kind":"invoke","cmd":"echo"})", "invoke |echo|"},  // absent members read as empty
      {"not json", "invoke refused: malformed message"},
      {"[]", "invoke refused: malformed message"},
      {R"({"cmd":"echo"})", "invoke refused: malformed message"},
      {R"({"kind":"bye"})", "invoke refused: malformed message"},
      {R"({"kind":7})", "invoke refused: `kind` must be a string"},
      {R"({"kind":null})", "invoke refused: `kind` must be a string"},
      {R"({"kind":"invoke","token":5,"cmd":"echo","args":"{}"})", "invoke refused: `token` must be a string"},
      {R"({"kind":"invoke","token":"t","cmd":["echo"],"args":"{}"})", "invoke refused: `cmd` must be a string"},
      {R"({"kind":"invoke","token":"t","cmd":"echo","args":{}})", "invoke refused: `args` must be a string"},
      // One value, no NUL, no repeated member: nothing after the message is read.
      {"{\"kind\":\"hello\"}\0{\"kind\":\"invoke\"}"sv, "invoke refused: NUL byte at offset 16"},
      {"{\"kind\":\"hello\"}\0"sv, "invoke refused: NUL byte at offset 16"},
      {R"({"kind":"hello"} {"kind":"invoke"})", "invoke refused: malformed message"},
      {R"({"kind":"hello","kind":"invoke","cmd":"echo"})", "invoke refused: duplicate field `kind`"},
      {R"({"kind":"invoke","token":"t","cmd":"echo","cmd":"plugin:fs|remove","args":"{}"})",
       "invoke refused: duplicate field `cmd`"},
      {R"({"kind":"invoke","token":"t","token":"u","cmd":"echo","args":"{}"})", "invoke refused: duplicate field `token`"},
      {R"({"kind":"hello","x":{"y":1,"y":2}})", "invoke refused: duplicate field `y`"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(PageMessage, InvokeArgumentsAreOneObjectReadStrictly) {
  using namespace std::string_view_literals;
  // An empty expected text means the arguments were accepted; the parsed object itself is not
  // compared. The NUL row counts as above: {"path":"a"} is 12 bytes long, so the NUL is at offset
  // 12.
  const std::pair<std::string_view, const char*> cases[] = {
      {R"({"path":"a"})", ""},
      {R"({"path":"a","path":"/etc/passwd"})", "invalid args for command `c`: duplicate field `path`"},
      {R"({"o":{"k":1,"k":2}})", "invalid args for command `c`: duplicate field `k`"},
      {"{\"path\":\"a\"}\0{\"path\":\"b\"}"sv, "invalid args for command `c`: NUL byte at offset 12"},
      {"[]", "invalid args for command `c`: the arguments must be a JSON object"},
      {"not json", "invalid args for command `c`: the arguments must be a JSON object"},
      {"{} {}", "invalid args for command `c`: the arguments must be a JSON object"},
  };
  for (const auto& [text, expected] : cases) {
    auto got = read_invoke_args("c", text);
    EXPECT_EQ(got ? std::string() : got.error(), expected) << text;
  }
}

TEST(PageMessage, EmitTargets) {
  struct Case {
    json target;
    const char* expected;  // "yes", "no" or the refusal
  };
  // The nested braces build JSON objects: nlohmann/json makes an object of a list whose items are
  // all pairs starting with a string. The "Elsewhere" row has the right label and still expects
  // "no", since its kind is unknown.
  const Case cases[] = {
      {"main", "yes"},
      {"other", "no"},
      {{{"kind", "Any"}}, "yes"},
      {{{"kind", "Window"}, {"label", "main"}}, "yes"},
      {{{"kind", "WebviewWindow"}, {"label", "other"}}, "no"},
      {{{"kind", "Elsewhere"}, {"label", "main"}}, "no"},
      {{{"kind", 1}, {"label", "main"}}, "expected a window label or {kind, label}: `kind` must be a string"},
      {{{"label", "main"}}, "expected a window label or {kind, label}: `kind` must be a string"},
      {{{"kind", "Window"}, {"label", 1}}, "expected a window label or {kind, label}: `label` must be a string"},
      {7, "expected a window label or {kind, label}"},
      {nullptr, "expected a window label or {kind, label}"},
  };
  for (const auto& c : cases) {
    auto got = target_names(c.target, "main");
    EXPECT_EQ(got ? (*got ? "yes" : "no") : got.error(), c.expected) << c.target.dump();
  }
}

TEST(WarningLimit, OnePerIntervalWithTheCountHeldBack) {
  using namespace std::chrono_literals;
  WarningLimit limit(1s);
  // The later times are offsets from this point, so the limits of the interval are hit exactly.
  const auto t0 = WarningLimit::Clock::time_point{} + 100s;
  EXPECT_EQ(limit.admit(t0), 0u);
  EXPECT_FALSE(limit.admit(t0));
  EXPECT_FALSE(limit.admit(t0 + 999ms));
  // Exactly one interval after the first admission is enough, and the two calls refused in between
  // are reported.
  EXPECT_EQ(limit.admit(t0 + 1s), 2u);
  EXPECT_FALSE(limit.admit(t0 + 1500ms));
  // The call at 1.5 s came 0.5 s after the admission at 1 s and was refused, so one is reported
  // here. The count then starts again, which gives 0 at 20 s.
  EXPECT_EQ(limit.admit(t0 + 10s), 1u);
  EXPECT_EQ(limit.admit(t0 + 20s), 0u);
}

}  // namespace
}  // namespace zelk::shell::detail
