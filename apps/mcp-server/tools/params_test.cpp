/*
 * Feeds JSON text through parse_params and compares the outcome with the expected refusal text,
 * field values or defaults, and checks the schema generated from a record. The refusal table
 * compares whole messages, so any change of wording or of the order of checks in the reader shows
 * up here. The value tests cover both the object and the array form of arguments.
 */
#include "tools/params.hpp"

#include <gtest/gtest.h>

namespace zelk::mcp {
namespace {

using json = nlohmann::json;

// Gives "ok" or the full message, so accepted and refused input fit in one table. Text that is not
// valid JSON makes json::parse throw before the reader runs, so a refusal case has to be
// well-formed JSON.
template <class T>
std::string refusal(const char* args) {
  auto r = parse_params<T>(json::parse(args));
  return r ? std::string("ok") : r.error().message;
}

}  // namespace

TEST(ToolParams, RefusalTexts) {
  struct Case {
    // An owned string, because refusal returns a temporary; `want` can stay a pointer as it refers
    // to a literal.
    std::string got;
    const char* want;
  };
  // Some rows sit on a boundary. 18446744073709551616 is 2^64, too big for the library's integers,
  // so it is parsed as floating point and gets a type error, while 4294967296 gets a range error.
  // The long text has 255 letters and then a two-byte character across the 256-byte limit, so that
  // character is dropped whole. ReportCostParams refuses `[null]` but takes `[null,null]`, since
  // only its last field may be left off an array.
  const Case cases[] = {
      {refusal<GetTaskParams>(R"({"task_id":"X","other":1})"), "ok"},
      {refusal<GetTaskParams>("{}"), "invalid params: missing field `task_id`"},
      {refusal<GetTaskParams>("null"), "invalid params: invalid type: null, expected struct GetTaskParams"},
      {refusal<GetTaskParams>("5"), "invalid params: invalid type: integer `5`, expected struct GetTaskParams"},
      {refusal<GetTaskParams>(R"("a\"b")"), "invalid params: invalid type: string \"a\\\"b\", expected struct GetTaskParams"},
      {refusal<GetTaskParams>("true"), "invalid params: invalid type: boolean `true`, expected struct GetTaskParams"},
      {refusal<GetTaskParams>(("\"" + std::string(255, 'a') + "\xc3\xa9zzz\"").c_str()),
       "invalid params: invalid type: string \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026\", expected struct GetTaskParams"},
      {refusal<GetTaskParams>(R"({"task_id":1.5})"), "invalid params: invalid type: floating point `1.5`, expected a string"},
      {refusal<GetTaskParams>("[]"), "invalid params: invalid length 0, expected struct GetTaskParams with 1 element"},
      {refusal<UpdateTaskStatusParams>(R"({"task_id":"X","new_status":"running"})"),
       "invalid params: missing field `status`"},
      {refusal<UpdateTaskStatusParams>(R"(["X"])"),
       "invalid params: invalid length 1, expected struct UpdateTaskStatusParams with 2 elements"},
      {refusal<LogDecisionParams>(R"(["P", null, "manual", "s", null])"), "ok"},
      {refusal<LogDecisionParams>(R"(["P", null, "manual", "s"])"),
       "invalid params: invalid length 4, expected struct LogDecisionParams with 6 elements"},
      {refusal<LogDecisionParams>(R"({"project_id":"P","kind":"k","summary":"s","files_referenced":null})"),
       "invalid params: invalid type: null, expected a sequence"},
      {refusal<LogDecisionParams>(R"({"project_id":"P","kind":"k","summary":"s","files_referenced":["a",2]})"),
       "invalid params: invalid type: integer `2`, expected a string"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":-1})"),
       "invalid params: invalid value: integer `-1`, expected u32"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":4294967296})"),
       "invalid params: invalid value: integer `4294967296`, expected u32"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":4294967295})"), "ok"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":5.0})"),
       "invalid params: invalid type: floating point `5.0`, expected u32"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":"5"})"),
       "invalid params: invalid type: string \"5\", expected u32"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":null})"), "ok"},
      {refusal<SearchDecisionsParams>(R"({"project_id":"P","query":"q","k":18446744073709551616})"),
       "invalid params: invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {refusal<GetProjectContextParams>(R"({"project_id":"P","squad_limit":-3})"),
       "invalid params: invalid value: integer `-3`, expected u32"},
      {refusal<DeclareResourcesParams>(R"({"task_id":"T","resources":{}})"),
       "invalid params: invalid type: map, expected a sequence"},
      {refusal<DeclareResourcesParams>(R"({"task_id":"T","resources":[{"path":"a","intent":"read","glob":null}]})"),
       "invalid params: invalid type: null, expected a boolean"},
      {refusal<DeclareResourcesParams>(R"({"task_id":"T","resources":[["src/a.rs","write"]]})"), "ok"},
      {refusal<DeclareResourcesParams>(R"({"task_id":"T","resources":[7]})"),
       "invalid params: invalid type: integer `7`, expected struct DeclareResourceItem"},
      {refusal<DeclareResourcesParams>(R"({"task_id":"T","resources":[["a"]]})"),
       "invalid params: invalid length 1, expected struct DeclareResourceItem with 4 elements"},
      {refusal<PredictConflictsParams>(R"(["A","B"])"), "invalid params: invalid length 2, expected fewer elements in array"},
      {refusal<ListActiveTasksParams>(R"({"squad_id":[]})"), "invalid params: invalid type: sequence, expected a string"},
      {refusal<ReportCostParams>("{}"), "ok"},
      {refusal<ReportCostParams>("[null]"), "invalid params: invalid length 1, expected struct ReportCostParams with 3 elements"},
      {refusal<ReportCostParams>("[null,null]"), "ok"},
      {refusal<GenerateComplianceReportParams>("{}"), "invalid params: missing field `project_id`"},
      {refusal<RequestHumanReviewParams>(R"(["T","why"])"), "ok"},
      // Keys are visited in byte order: the type error of the first key wins, and beats a missing field.
      {refusal<LogDecisionParams>(R"({"summary":1,"kind":2,"project_id":"P"})"),
       "invalid params: invalid type: integer `2`, expected a string"},
      {refusal<LogDecisionParams>(R"({"kind":2})"), "invalid params: invalid type: integer `2`, expected a string"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong message.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Checks what arrives in the structs, which the refusal table does not look at.
TEST(ToolParams, ValuesAndDefaults) {
  auto log = parse_params<LogDecisionParams>(json::parse(R"({"project_id":"P","kind":"manual","summary":"s"})"));
  // ASSERT and not EXPECT, because the next lines dereference the result, which is only valid when
  // parsing succeeded. The same holds for the other ASSERT lines of this test.
  ASSERT_TRUE(log);
  // Leaving out an optional text gives no value, and leaving out the list gives an empty one;
  // neither is an error.
  EXPECT_FALSE(log->task_id);
  EXPECT_TRUE(log->files_referenced.empty());
  auto review = parse_params<RequestHumanReviewParams>(json::parse(R"({"task_id":"T","reason":"r","context":{"a":[1]}})"));
  ASSERT_TRUE(review);
  // `context` is kept as JSON and not interpreted. dump() writes it without spaces, so the
  // expected text has to be compact too.
  EXPECT_EQ(review->context->dump(), R"({"a":[1]})");
  // Mixes both item forms in one list. The first item is an array that stops after `intent`, so
  // `glob` and `exclusive` take false; the second names `glob` by key.
  auto declare = parse_params<DeclareResourcesParams>(
      json::parse(R"({"task_id":"T","resources":[["src/a.rs","write"],{"path":"b","intent":"read","glob":true}]})"));
  ASSERT_TRUE(declare);
  // Guards the two index accesses below, which would be undefined on a shorter vector.
  ASSERT_EQ(declare->resources.size(), 2u);
  EXPECT_FALSE(declare->resources[0].glob);
  EXPECT_TRUE(declare->resources[1].glob);
  // The largest accepted k, given by position, must come through the conversion to 32 bits
  // unchanged.
  auto search = parse_params<SearchDecisionsParams>(json::parse(R"(["P","q",4294967295])"));
  ASSERT_TRUE(search);
  EXPECT_EQ(*search->k, 4294967295u);
}

// Uses the one record that nests another, so the recursion from input_schema through field_schema
// and back is covered. `s` is not const, so operator[] on an object yields null for a key that is
// absent, and the comparison then fails instead of throwing.
TEST(ToolParams, InputSchemaFollowsTheRecord) {
  json s = input_schema(DeclareResourcesParams::spec());
  EXPECT_EQ(s["type"], "object");
  // JSON arrays compare in order, so this also fixes that the keys follow the record's field
  // order.
  EXPECT_EQ(s["required"], json::array({"task_id", "resources"}));
  // `glob` and `exclusive` must not appear here, since both may be left out of an item.
  EXPECT_EQ(s["properties"]["resources"]["items"]["required"], json::array({"path", "intent"}));
  EXPECT_EQ(s["properties"]["resources"]["items"]["properties"]["glob"]["type"], "boolean");
}

}  // namespace zelk::mcp
