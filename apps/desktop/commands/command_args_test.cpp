// The argument records of the commands, as the page's refusals name them.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "commands/api_keys_args.hpp"
#include "commands/budget_args.hpp"
#include "commands/project_args.hpp"
#include "commands/task_args.hpp"
#include "commands/template_args.hpp"
#include "ipc/strict_json.hpp"
#include "squads/squad_create.hpp"

namespace zelk::desktop {
namespace {

// Decodes one argument as type T from JSON text and returns the refusal's wording. Text that does
// not parse and a value that decodes without error give their own strings, so either one fails the
// comparison and shows in the test output why.
template <class T>
std::string refusal(std::string_view key, std::string_view args_json) {
  auto parsed = parse_strict_json(args_json);
  if (!parsed) return "unparsed: " + parsed.error();
  // The command name is fixed as "cmd", which is why the expected texts contain it.
  auto got = Args("cmd", parsed->value, parsed->repeated, nullptr).get<T>(key);
  return got ? std::string("decoded") : got.error().text();
}

// Checks the full wording of refusals, so a record whose decoder names it wrongly, or wraps the
// name twice, fails here.
TEST(CommandArgs, RefusalsNameEachRecordOnce) {
  struct Case {
    // The decoding is held as a function because the cases differ in their record type, which is a
    // template argument and cannot be stored as data.
    std::function<std::string()> decode;
    std::string expected;
  };
  const Case cases[] = {
      {[] { return refusal<squads::CreateSquadParams>("params", R"({"params":"x"})"); },
       "invalid args `params` for command `cmd`: invalid type: string \"x\", expected struct CreateSquadParams"},
      {[] {
         // The single task is an array of one element, so the refusal comes from the nested
         // record: it names TaskInput and its 3 elements, not the outer CreateSquadParams.
         return refusal<squads::CreateSquadParams>(
             "params", R"({"params":{"projectId":"01J0000000000000000000000A","name":"s","tasks":[["t"]]}})");
       },
       "invalid args `params` for command `cmd`: invalid length 1, expected struct TaskInput with 3 elements"},
      {[] { return refusal<templates::TemplateCreateParams>("params", R"({"params":1})"); },
       "invalid args `params` for command `cmd`: invalid type: integer `1`, expected struct TemplateCreateParams"},
      {[] { return refusal<git_ops::ProjectRegisterParams>("params", R"({"params":[]})"); },
       "invalid args `params` for command `cmd`: invalid length 0, expected struct ProjectRegisterParams with 2 "
       "elements"},
      {[] { return refusal<CreateApiKeyRequest>("request", R"({"request":true})"); },
       "invalid args `request` for command `cmd`: invalid type: boolean `true`, expected struct CreateApiKeyRequest"},
      {[] { return refusal<budget::PreflightRequest>("request", R"({"request":null})"); },
       "invalid args `request` for command `cmd`: invalid type: null, expected struct PreflightRequest"},
      {[] { return refusal<DispositionParams>("params", R"({"params":["approve"]})"); },
       "invalid args `params` for command `cmd`: invalid type: sequence, expected internally tagged enum"},
      {[] { return refusal<DispositionParams>("params", R"({"params":{"kind":"approve"}})"); },
       "invalid args `params` for command `cmd`: missing field `task_id`"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows the wording of the remaining
  // cases too.
  for (const auto& c : cases) EXPECT_EQ(c.decode(), c.expected);
}

}  // namespace
}  // namespace zelk::desktop
