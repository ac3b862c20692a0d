// The arguments of every command, read as the command table reads a page's invoke: the
// JSON text goes through the table's strict reader into Args, and each argument type of
// the table (records, tagged and unit variants, providers, texts, flags, integers of every
// width, free JSON) is decoded from the same object under the key its command uses. A
// refusal is always the table's argument error; what decodes writes back to JSON (object
// and, for records, array form) that decodes to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/api_keys_args.hpp"
#include "commands/budget_args.hpp"
#include "commands/project_args.hpp"
#include "commands/task_args.hpp"
#include "commands/template_args.hpp"
#include "cost/cost_csv.hpp"
#include "cost/time_range.hpp"
#include "ipc/command_table.hpp"
#include "squads/squad_create.hpp"
#include "state/app_state.hpp"
#include "zelk/testing/fuzz_check.hpp"

namespace {

using namespace zelk::desktop;
using ojson = nlohmann::ordered_json;
using zelk::core::Provider;

using zelk::testing::fuzz::check;

// Decodes `value` alone as the argument `key` of a fresh call.
template <class T>
std::expected<T, ArgError> decode_again(std::string_view key, const ojson& value) {
  // The set of repeated keys is empty because an object built here cannot hold one key twice.
  ojson object = ojson::object();
  object[std::string(key)] = value;
  const std::set<std::string> repeated;
  return Args("again", object, repeated, nullptr).get<T>(key);
}

// `written` holds a decoded value written back; it must decode to the same value.
template <class T>
void round_trip(std::string_view key, const ojson& written, std::function<bool(const T&)> same) {
  // A refusal of the written form counts as a failure, just like a changed value. The caller
  // supplies the comparison, so records can be compared field by field.
  auto again = decode_again<T>(key, written);
  check(again.has_value() && same(*again));
}

ojson provider_json(Provider p) { return std::string(zelk::core::provider_wire(p)); }
// An absent text is written as null, so the round trip holds only if null decodes to an absent
// value again.
ojson optional_text(const std::optional<std::string>& t) { return t ? ojson(*t) : ojson(nullptr); }

void squad_params(const squads::CreateSquadParams& p) {
  // The first pass writes the record and its tasks as objects, the second writes both as arrays. A
  // task then becomes [name, prompt, provider] inside [projectId, name, tasks], so the order of
  // the elements has to match the order in which the decoder reads the fields.
  for (bool arrays : {false, true}) {
    ojson tasks = ojson::array();
    for (const auto& t : p.tasks) {
      tasks.push_back(arrays ? ojson::array({t.name, t.prompt, provider_json(t.provider)})
                             : ojson{{"name", t.name}, {"prompt", t.prompt}, {"provider", provider_json(t.provider)}});
    }
    const ojson written = arrays ? ojson::array({p.project_id.to_string(), p.name, tasks})
                                 : ojson{{"projectId", p.project_id.to_string()}, {"name", p.name}, {"tasks", tasks}};
    round_trip<squads::CreateSquadParams>("params", written, [&](const squads::CreateSquadParams& q) {
      // The sizes are compared first, so the loop below can index both task lists with one
      // counter.
      if (q.project_id != p.project_id || q.name != p.name || q.tasks.size() != p.tasks.size()) return false;
      for (size_t i = 0; i < q.tasks.size(); ++i) {
        const auto &a = q.tasks[i], &b = p.tasks[i];
        if (a.name != b.name || a.prompt != b.prompt || a.provider != b.provider) return false;
      }
      return true;
    });
  }
}

void template_params(const templates::TemplateCreateParams& p) {
  // Only the object form is written for this record. Each key is present, with null standing for
  // an absent description, provider or recipe.
  const ojson written{{"projectId", p.project_id},
                      {"name", p.name},
                      {"description", optional_text(p.description)},
                      {"prompt", p.prompt},
                      {"provider", p.provider ? provider_json(*p.provider) : ojson(nullptr)},
                      {"hooksRecipeJson", optional_text(p.hooks_recipe_json)}};
  round_trip<templates::TemplateCreateParams>("params", written, [&](const templates::TemplateCreateParams& q) {
    return q.project_id == p.project_id && q.name == p.name && q.description == p.description && q.prompt == p.prompt &&
           q.provider == p.provider && q.hooks_recipe_json == p.hooks_recipe_json;
  });
}

// Writes the variant back as one flat object whose "kind" names the alternative, with that
// alternative's fields beside it. These keys are in snake case, unlike the projectId style of the
// squad and template records.
void disposition_params(const DispositionParams& p) {
  ojson written;
  if (const auto* a = std::get_if<DispositionParams::Approve>(&p.value)) {
    written = {{"kind", "approve"}, {"task_id", a->task_id}};
  } else if (const auto* m = std::get_if<DispositionParams::Merge>(&p.value)) {
    written = {{"kind", "merge"},
               {"task_id", m->task_id},
               {"pr_title", m->pr_title},
               {"pr_body", m->pr_body},
               {"override_branch_protection", m->override_branch_protection}};
  } else {
    // Discard is taken as the only alternative left; with any other one held, std::get would
    // throw.
    const auto& d = std::get<DispositionParams::Discard>(p.value);
    written = {{"kind", "discard"}, {"task_id", d.task_id}, {"typed_confirmation", d.typed_confirmation}};
  }
  round_trip<DispositionParams>("params", written, [&](const DispositionParams& q) {
    // Once the indexes match, the std::get calls on p below cannot throw, since p holds the same
    // alternative as q.
    if (q.value.index() != p.value.index()) return false;
    if (const auto* a = std::get_if<DispositionParams::Approve>(&q.value)) {
      return a->task_id == std::get<DispositionParams::Approve>(p.value).task_id;
    }
    if (const auto* m = std::get_if<DispositionParams::Merge>(&q.value)) {
      const auto& n = std::get<DispositionParams::Merge>(p.value);
      return m->task_id == n.task_id && m->pr_title == n.pr_title && m->pr_body == n.pr_body &&
             m->override_branch_protection == n.override_branch_protection;
    }
    const auto& d = std::get<DispositionParams::Discard>(q.value);
    const auto& e = std::get<DispositionParams::Discard>(p.value);
    return d.task_id == e.task_id && d.typed_confirmation == e.typed_confirmation;
  });
}

// One argument type under the key its command reads, and what to check once decoded.
struct Reader {
  // A view, not a copy, so the key must outlive the reader; the string literals in readers() do.
  std::string_view key;
  // Returns the refusal, or nothing when the argument decoded.
  std::function<std::optional<ArgError>(const Args&)> read;
};

// Builds a Reader that decodes T and then runs the optional follow-up check on the value. Types
// listed without a check, such as double and the optional ones, are tested only for how they
// decode or refuse.
template <class T>
Reader reader(std::string_view key, std::function<void(const T&)> after = {}) {
  // Key and check are captured by value because the lambda lives on in the static list after this
  // function has returned.
  return Reader{key, [key, after](const Args& args) -> std::optional<ArgError> {
                  auto got = args.get<T>(key);
                  if (!got) return got.error();
                  // Calling an empty std::function throws, so a missing check has to be skipped.
                  if (after) after(*got);
                  return std::nullopt;
                }};
}

// For types that JSON can be built from directly and that compare with ==. The integers go through
// at full width, so a uint64_t of 18446744073709551615 must come back unchanged.
template <class T>
void same_through_json(std::string_view key, const T& v) {
  round_trip<T>(key, ojson(v), [&](const T& w) { return w == v; });
}

const std::vector<Reader>& readers() {
  // Built once and then only read. The position in the list becomes the command's name, so the
  // first entry is read_0; the keys could not serve as names, since several entries share "params"
  // or "request".
  static const std::vector<Reader> all = {
      reader<squads::CreateSquadParams>("params", squad_params),
      reader<templates::TemplateCreateParams>("params", template_params),
      reader<DispositionParams>("params", disposition_params),
      reader<git_ops::ProjectRegisterParams>("params",
                                             [](const git_ops::ProjectRegisterParams& p) {
                                               // Writes the array form, where the place of an
                                               // absent name is held by null, as in ["/repo",
                                               // null].
                                               round_trip<git_ops::ProjectRegisterParams>(
                                                   "params", ojson::array({p.path, optional_text(p.name)}),
                                                   [&](const auto& q) { return q.path == p.path && q.name == p.name; });
                                             }),
      reader<CreateApiKeyRequest>("request",
                                  [](const CreateApiKeyRequest& r) {
                                    round_trip<CreateApiKeyRequest>("request", ojson{{"name", r.name}},
                                                                    [&](const auto& q) { return q.name == r.name; });
                                  }),
      reader<budget::PreflightRequest>(
          "request",
          [](const budget::PreflightRequest& r) {
            // This type brings its own to_json(), so the check also ties that writer to the
            // argument decoder.
            round_trip<budget::PreflightRequest>("request", r.to_json(), [&](const auto& q) {
              return q.project_id == r.project_id && q.template_kind == r.template_kind &&
                     q.task_count == r.task_count && q.provider == r.provider;
            });
          }),
      reader<cost::TimeRange>("range",
                              [](cost::TimeRange r) {
                                // A unit variant written as its bare name in a JSON string.
                                round_trip<cost::TimeRange>("range", std::string(cost::time_range_name(r)),
                                                            [&](cost::TimeRange q) { return q == r; });
                              }),
      reader<cost::CsvExportKind>("kind",
                                  [](cost::CsvExportKind k) {
                                    // The same sort of value as the range above, but written as an
                                    // object with the name as its only key and null as its value,
                                    // so that this spelling has to decode too.
                                    round_trip<cost::CsvExportKind>(
                                        "kind", ojson{{std::string(cost::csv_export_kind_name(k)), nullptr}},
                                        [&](cost::CsvExportKind q) { return q == k; });
                                  }),
      reader<Provider>(
          "provider",
          [](Provider p) { round_trip<Provider>("provider", provider_json(p), [&](Provider q) { return q == p; }); }),
      reader<std::optional<Provider>>("provider"),
      reader<nlohmann::json>("properties"),
      reader<std::string>("id", [](const std::string& s) { same_through_json("id", s); }),
      reader<std::optional<std::string>>("projectId"),
      reader<bool>("enabled", [](bool b) { same_through_json("enabled", b); }),
      reader<std::optional<bool>>("overrideConflicts"),
      reader<std::optional<uint8_t>>("limit"),
      reader<int32_t>("offset", [](int32_t n) { same_through_json("offset", n); }),
      reader<uint32_t>("count", [](uint32_t n) { same_through_json("count", n); }),
      reader<int64_t>("since", [](int64_t n) { same_through_json("since", n); }),
      reader<uint64_t>("bytes", [](uint64_t n) { same_through_json("bytes", n); }),
      reader<double>("ratio"),
      reader<std::vector<std::string>>("paths"),
      reader<std::optional<std::vector<squads::TaskInput>>>("tasks"),
  };
  return all;
}

}  // namespace

// Feeds one input to each reader through the real table, so the strict parser, the lookup and the
// error wrapping are exercised along with the decoders. A success needs nothing more here, because
// the reader's own check has already run inside the call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the commands are registered on the first input and reused for later ones.
  static CommandTable table = [] {
    CommandTable t;
    for (size_t i = 0; i < readers().size(); ++i) {
      // The index is captured by value because the loop variable is gone by the time the command
      // runs.
      t.add(fmt::format("read_{}", i), [i](AppState&, const Args& args) -> CommandOutcome {
        if (auto refused = readers()[i].read(args)) return std::unexpected(CommandRejection(*refused));
        return nullptr;
      });
    }
    return t;
  }();
  // The reader commands ignore the state, so a default one that is never filled in is enough.
  static AppState state;

  // The input has no terminating zero, so its size has to travel with it. An input of no bytes is
  // read as {} by call(), which tries each reader with its argument missing.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i < readers().size(); ++i) {
    const std::string name = fmt::format("read_{}", i);
    const auto outcome = table.call(state, name, text, nullptr);
    if (outcome) continue;
    // Every refusal is plain text naming the command (what the page shows).
    const auto answer = outcome.error().to_json();
    // An exception inside a reader would come back as an Internal error, whose JSON is an object,
    // so this check catches it as well.
    check(answer.is_string());
    const auto& message = answer.get_ref<const std::string&>();
    // The first form names the argument that was refused, such as `params` for read_0. The second
    // covers text that does not parse or is no object, so the input [1] gives "invalid args for
    // command `read_0`: " and the reason. A "not found" answer matches neither.
    check(message.starts_with(fmt::format("invalid args `{}` for command `{}`: ", readers()[i].key, name)) ||
          message.starts_with(fmt::format("invalid args for command `{}`: ", name)));
  }
  return 0;
}
