/*
 * Checks how JSON call arguments turn into C++ values and what text a refused argument produces.
 * The table-driven tests go through run(), which parses a JSON text, reads the arguments in a
 * fixed order and returns either the rendered values or the first error. Small record types with a
 * decode_arg hook serve as argument types, and the primary Decode template reaches them through
 * that hook. The channel test builds Args directly, since run() passes a null factory. Args keeps
 * pointers to the parsed value, the repeated-key set and the factory, so all three must outlive
 * it.
 */
#include "ipc/args.hpp"

#include <gtest/gtest.h>

#include "ipc/strict_json.hpp"

namespace zelk::desktop {
namespace {

using ojson = nlohmann::ordered_json;

struct TaskInput {
  std::string name;
  std::string prompt;
  core::Provider provider;
  std::optional<std::string> note;

  static std::expected<TaskInput, std::string> decode_arg(const ArgValue& v) {
    // The order of this list is the position order for the array form: ["n2","p2","ollama","hi"]
    // reads as name n2, prompt p2, provider ollama and note hi. Reordering the names changes what
    // array callers mean, while object callers notice nothing.
    auto r = v.record("TaskInput", {"name", "prompt", "provider", "note"});
    if (!r) return std::unexpected(r.error());
    TaskInput t;
    // Fields are read one by one with an early return, so a record with several bad fields reports
    // only the first one in this order.
    auto name = r->field<std::string>("name");
    if (!name) return std::unexpected(name.error());
    auto prompt = r->field<std::string>("prompt");
    if (!prompt) return std::unexpected(prompt.error());
    auto provider = r->field<core::Provider>("provider");
    if (!provider) return std::unexpected(provider.error());
    // The optional type makes both an absent member and a null read as none; the three fields
    // above refuse an absent member with "missing field".
    auto note = r->field<std::optional<std::string>>("note");
    if (!note) return std::unexpected(note.error());
    return TaskInput{*name, *prompt, *provider, *note};
  }
};

// Tagged by kind: approve {task_id} | discard {task_id, typed_confirmation}.
struct Disposition {
  std::string kind;
  std::string task_id;
  // Stays empty for approve, which has no such field.
  std::string confirmation;

  static std::expected<Disposition, std::string> decode_arg(const ArgValue& v) {
    // The positions matter: tag() returns an index into this table, and the code below treats 0 as
    // approve and 1 as discard.
    static constexpr std::string_view kKinds[] = {"approve", "discard"};
    auto tag = v.tag("kind", kKinds);
    if (!tag) return std::unexpected(tag.error());
    Disposition d{std::string(kKinds[*tag]), {}, {}};
    // The same value is read a second time, now as the record of the chosen variant. Each variant
    // lists only its own fields, so the type name and the accepted fields both depend on the tag.
    auto r = *tag == 0 ? v.record("Approve", {"task_id"}) : v.record("Discard", {"task_id", "typed_confirmation"});
    if (!r) return std::unexpected(r.error());
    auto id = r->field<std::string>("task_id");
    if (!id) return std::unexpected(id.error());
    d.task_id = *id;
    if (*tag == 1) {
      auto c = r->field<std::string>("typed_confirmation");
      if (!c) return std::unexpected(c.error());
      d.confirmation = *c;
    }
    return d;
  }
};

// A unit variant: "light" or {"light":null}.
struct Shade {
  // A view into the static kNames table in decode_arg, so it stays valid after that function
  // returns.
  std::string_view name;

  static std::expected<Shade, std::string> decode_arg(const ArgValue& v) {
    static constexpr std::string_view kNames[] = {"light", "dark"};
    auto i = v.unit_variant(kNames);
    if (!i) return std::unexpected(i.error());
    return Shade{kNames[*i]};
  }
};

// Decodes the arguments of an imaginary command and renders what it read.
std::string run(const char* args_json) {
  auto parsed = parse_strict_json(args_json);
  if (!parsed) return "parse: " + parsed.error();
  // parsed must stay alive as long as args, which refers to its value and repeated set rather than
  // copying them. The null factory is fine here because run() never asks for a channel.
  Args args("demo_cmd", parsed->value, parsed->repeated, nullptr);
  ojson out;
// Leaves var as the whole std::expected, so the code below needs one dereference for the result
// and a second one for an optional inside it. On failure it returns from run() with the error
// text, which makes the order of the TAKE lines the order in which errors win.
#define TAKE(var, expr)                   \
  auto var = (expr);                      \
  if (!var) return var.error().text();
  TAKE(id, args.get<std::string>("id"));
  TAKE(flag, args.get<std::optional<bool>>("flag"));
  TAKE(limit, args.get<std::optional<uint8_t>>("limit"));
  TAKE(offset, args.get<std::optional<int32_t>>("offset"));
  // Decoding nests here: the optional handles null, the vector walks the items, and each item goes
  // to TaskInput::decode_arg. An error from any depth comes back as the reason for the argument
  // `tasks`.
  TAKE(tasks, args.get<std::optional<std::vector<TaskInput>>>("tasks"));
  TAKE(disposition, args.get<std::optional<Disposition>>("params"));
  TAKE(shade, args.get<std::optional<Shade>>("shade"));
#undef TAKE
  // ordered_json keeps insertion order, so the expected strings in the table depend on the order
  // of these assignments.
  out["id"] = *id;
  // The condition tests whether the optional holds a value, not the boolean itself, so a given
  // false renders as false and only an absent or null flag renders as null.
  out["flag"] = *flag ? ojson(**flag) : ojson(nullptr);
  out["limit"] = *limit ? ojson(**limit) : ojson(nullptr);
  out["offset"] = *offset ? ojson(**offset) : ojson(nullptr);
  // Unlike the members above, tasks, params and shade are left out when absent. An empty task list
  // also adds no member, because the loop is what creates it.
  if (*tasks) {
    for (const auto& t : **tasks) {
      out["tasks"].push_back({t.name, t.prompt, core::provider_wire(t.provider), t.note ? ojson(*t.note) : ojson()});
    }
  }
  if (*disposition) out["params"] = {(*disposition)->kind, (*disposition)->task_id, (*disposition)->confirmation};
  if (*shade) out["shade"] = (*shade)->name;
  return out.dump();
}

TEST(Args, DecodingTable) {
  struct Case {
    const char* args;
    const char* expected;
  };
  // Each row pairs an argument text with the exact output of run(). The integer rows sit at the
  // limits: 255 fits u8 and 256 does not, and 3000000000 is above the i32 maximum of 2147483647.
  // The value 18446744073709551615 does not even fit int64_t, yet must still be refused with its
  // digits intact.
  const Case cases[] = {
      // Present, absent and null optionals; unknown keys ignored.
      {R"({"id":"a","extra":[1]})", R"({"id":"a","flag":null,"limit":null,"offset":null})"},
      {R"({"id":"a","flag":null,"limit":255,"offset":-5})", R"({"id":"a","flag":null,"limit":255,"offset":-5})"},
      {R"({"id":"a","flag":true})", R"({"id":"a","flag":true,"limit":null,"offset":null})"},
      // Missing, null and ill-typed required arguments.
      {R"({})", "invalid args `id` for command `demo_cmd`: command demo_cmd missing required key id"},
      {R"({"id":null})", "invalid args `id` for command `demo_cmd`: invalid type: null, expected a string"},
      {R"({"id":5})", "invalid args `id` for command `demo_cmd`: invalid type: integer `5`, expected a string"},
      {R"({"id":"a","flag":"yes"})",
       "invalid args `flag` for command `demo_cmd`: invalid type: string \"yes\", expected a boolean"},
      // Repeated keys, at the top and inside a record.
      {R"({"id":"a","id":"b"})", "invalid args `id` for command `demo_cmd`: duplicate field `id`"},
      {R"({"id":"a","tasks":[{"name":"n","name":"m","prompt":"p","provider":"aider"}]})",
       "invalid args `tasks` for command `demo_cmd`: duplicate field `name`"},
      // Integers within range.
      {R"({"id":"a","limit":256})", "invalid args `limit` for command `demo_cmd`: invalid value: integer `256`, expected u8"},
      {R"({"id":"a","limit":-1})", "invalid args `limit` for command `demo_cmd`: invalid value: integer `-1`, expected u8"},
      {R"({"id":"a","limit":1.5})",
       "invalid args `limit` for command `demo_cmd`: invalid type: floating point `1.5`, expected u8"},
      {R"({"id":"a","offset":3000000000})",
       "invalid args `offset` for command `demo_cmd`: invalid value: integer `3000000000`, expected i32"},
      {R"({"id":"a","offset":18446744073709551615})",
       "invalid args `offset` for command `demo_cmd`: invalid value: integer `18446744073709551615`, expected i32"},
      // Records by key, records as arrays in field order, missing fields, unknown enum text.
      {R"({"id":"a","tasks":[{"prompt":"p","name":"n","provider":"cline","x":1},["n2","p2","ollama","hi"]]})",
       R"({"id":"a","flag":null,"limit":null,"offset":null,"tasks":[["n","p","cline",null],["n2","p2","ollama","hi"]]})"},
      {R"({"id":"a","tasks":[{"name":"n","provider":"cline"}]})",
       "invalid args `tasks` for command `demo_cmd`: missing field `prompt`"},
      {R"({"id":"a","tasks":[["n"]]})",
       "invalid args `tasks` for command `demo_cmd`: invalid length 1, expected struct TaskInput with 4 elements"},
      {R"({"id":"a","tasks":[["n","p","aider",null,5]]})",
       "invalid args `tasks` for command `demo_cmd`: invalid length 5, expected fewer elements in array"},
      {R"({"id":"a","tasks":[{"name":"n","prompt":"p","provider":"gpt"}]})",
       "invalid args `tasks` for command `demo_cmd`: unknown variant `gpt`, expected one of `claude_code`, "
       "`codex_cli`, `cursor_cli`, `aider`, `cline`, `open_code`, `ollama`"},
      {R"({"id":"a","tasks":{"name":"n"}})", "invalid args `tasks` for command `demo_cmd`: invalid type: map, expected a sequence"},
      {R"({"id":"a","tasks":["x"]})",
       "invalid args `tasks` for command `demo_cmd`: invalid type: string \"x\", expected struct TaskInput"},
      // Records tagged by kind.
      {R"({"id":"a","params":{"kind":"discard","task_id":"T","typed_confirmation":"name"}})",
       R"({"id":"a","flag":null,"limit":null,"offset":null,"params":["discard","T","name"]})"},
      {R"({"id":"a","params":{"task_id":"T"}})", "invalid args `params` for command `demo_cmd`: missing field `kind`"},
      {R"({"id":"a","params":{"kind":"merge","task_id":"T"}})",
       "invalid args `params` for command `demo_cmd`: unknown variant `merge`, expected `approve` or `discard`"},
      {R"({"id":"a","params":{"kind":"discard","task_id":"T"}})",
       "invalid args `params` for command `demo_cmd`: missing field `typed_confirmation`"},
      // Unit variants, as text or as a map with one null member.
      {R"({"id":"a","shade":"dark"})", R"({"id":"a","flag":null,"limit":null,"offset":null,"shade":"dark"})"},
      {R"({"id":"a","shade":{"light":null}})", R"({"id":"a","flag":null,"limit":null,"offset":null,"shade":"light"})"},
      {R"({"id":"a","shade":{"dim":null}})",
       "invalid args `shade` for command `demo_cmd`: unknown variant `dim`, expected `light` or `dark`"},
      {R"({"id":"a","shade":{"dark":0}})",
       "invalid args `shade` for command `demo_cmd`: invalid type: integer `0`, expected unit variant"},
      {R"({"id":"a","shade":{"dark":null,"dark":null}})",
       "invalid args `shade` for command `demo_cmd`: duplicate field `dark`"},
      {R"({"id":"a","shade":{"dark":null,"light":null}})",
       "invalid args `shade` for command `demo_cmd`: invalid value: map, expected map with a single key"},
      {R"({"id":"a","shade":{}})",
       "invalid args `shade` for command `demo_cmd`: invalid value: map, expected map with a single key"},
      {R"({"id":"a","shade":[]})",
       "invalid args `shade` for command `demo_cmd`: invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // argument text shows which row failed.
    EXPECT_EQ(run(c.args), c.expected) << c.args;
  }
}

TEST(Args, FirstFailingArgumentInListOrderWins) {
  // Both arguments are bad: flag is an integer and id is missing. The error names id although only
  // flag appears in the JSON, because run() reads id first.
  EXPECT_EQ(run(R"({"flag":1})"), "invalid args `id` for command `demo_cmd`: command demo_cmd missing required key id");
}

// Accepts any JSON integer as a channel and refuses everything else, which gives the test one
// success path and one factory error.
struct FakeChannels final : ChannelFactory {
  std::expected<std::shared_ptr<ChannelHandle>, std::string> make_channel(const ojson& arg) override {
    if (!arg.is_number_integer()) return std::unexpected(std::string("expected a channel id"));
    struct Ch final : ChannelHandle {
      // Reports success without delivering anything; is_closed() keeps its inherited answer of
      // false.
      std::expected<void, std::string> send(const ojson&) override { return {}; }
    };
    return std::make_shared<Ch>();
  }
};

TEST(Args, ChannelsComeFromTheHostFactory) {
  FakeChannels channels;
  auto parsed = parse_strict_json(R"({"onChunk":7,"bad":"x"})");
  // The factory is held as a raw pointer, so channels is declared before args and outlives it.
  Args args("task_attach_stream", parsed->value, parsed->repeated, &channels);
  auto ok = args.channel("onChunk");
  // Stops the test on failure, since the next line dereferences the handle.
  ASSERT_TRUE(ok);
  EXPECT_TRUE((*ok)->send(ojson::object()));
  // The factory's own text arrives as the reason, with the argument and command names put in front
  // of it.
  EXPECT_EQ(args.channel("bad").error().text(),
            "invalid args `bad` for command `task_attach_stream`: expected a channel id");
  // An absent key gets the same missing-key text that get() gives for a required argument, not the
  // factory's error.
  EXPECT_EQ(args.channel("none").error().text(),
            "invalid args `none` for command `task_attach_stream`: command task_attach_stream missing required key none");
}

}  // namespace
}  // namespace zelk::desktop
