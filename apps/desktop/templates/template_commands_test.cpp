#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "templates/template_test_state.hpp"

namespace zelk::desktop::testing {
namespace {

using nlohmann::ordered_json;

ordered_json params(const std::string& project, const std::string& name, const std::string& prompt = "do it") {
  return {{"projectId", project}, {"name", name}, {"prompt", prompt}};
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

// {"field": ..., "message": ...} of a Validation rejection, else the whole rejection.
ordered_json details(const CommandOutcome& o) {
  if (o) return "<ok>";
  auto j = o.error().to_json();
  if (j.is_object() && j.value("kind", "") == "validation") return j["details"];
  return j;
}

TEST(TemplateCommands, CreateStoresExactlyWhatWasSentAndReadsItBack) {
  TemplateState s;
  auto project = s.add_project();
  auto lower = project;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  auto full = s.create({{"projectId", lower},
                        {"name", " Fix lint "},
                        {"description", ""},
                        {"prompt", "  run the linter\n"},
                        {"provider", "open_code"},
                        {"hooksRecipeJson", " [ ] "}});
  ASSERT_TRUE(full) << rejection_text(full);
  const auto& t = *full;
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "projectId", "name", "description", "prompt", "provider",
                                            "hooksRecipeJson", "createdAtMs", "updatedAtMs"}));
  EXPECT_TRUE(core::Ulid::parse(t["id"].get<std::string>()));
  EXPECT_EQ(t["projectId"], project);  // canonical upper case
  EXPECT_EQ(t["name"], " Fix lint ");
  EXPECT_EQ(t["description"], "");
  EXPECT_EQ(t["prompt"], "  run the linter\n");
  EXPECT_EQ(t["provider"], "open_code");
  EXPECT_EQ(t["hooksRecipeJson"], " [ ] ");
  EXPECT_EQ(t["createdAtMs"], t["updatedAtMs"]);

  auto bare = s.create(params(project, "plain"));
  ASSERT_TRUE(bare) << rejection_text(bare);
  EXPECT_TRUE((*bare)["description"].is_null());
  EXPECT_TRUE((*bare)["provider"].is_null());
  EXPECT_TRUE((*bare)["hooksRecipeJson"].is_null());
  auto row = s.ts.state->db->query_one("SELECT hooks_json, description IS NULL, provider IS NULL, dirty FROM "
                                       "task_template WHERE id = ?1",
                                       {(*bare)["id"].get<std::string>()});
  ASSERT_TRUE(row);
  EXPECT_EQ(*row->text(0), "[]");
  EXPECT_EQ(*row->int64(1), 1);
  EXPECT_EQ(*row->int64(2), 1);
  EXPECT_EQ(*row->int64(3), 0);

  auto empty_recipe = s.create({{"projectId", project}, {"name", "e"}, {"prompt", "p"}, {"hooksRecipeJson", "[]"}});
  ASSERT_TRUE(empty_recipe) << rejection_text(empty_recipe);
  EXPECT_TRUE((*empty_recipe)["hooksRecipeJson"].is_null());

  auto events = s.telemetry->events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "template_saved");
  EXPECT_EQ(events[0].second,
            (nlohmann::json{{"template_id", t["id"]}, {"provider", "opencode"}, {"has_hooks", true}}));
  EXPECT_EQ(events[1].second,
            (nlohmann::json{{"template_id", (*bare)["id"]}, {"provider", nullptr}, {"has_hooks", false}}));
  EXPECT_EQ(events[2].second["has_hooks"], true);
}

TEST(TemplateCommands, CreateChecksInOrderAndWritesNothingOnFailure) {
  TemplateState s;
  auto p = s.add_project();
  auto with = [&](ordered_json extra) {
    auto j = params(p, "n");
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
  };
  struct Case {
    std::string what;
    ordered_json params;
    ordered_json expected;  // null: accepted
  };
  auto err = [](std::string field, std::string message) {
    return ordered_json{{"field", field}, {"message", message}};
  };
  const std::vector<Case> cases = {
      {"name of 120 chars", with({{"name", repeat("a", 120)}}), nullptr},
      {"name of 120 two-byte chars", with({{"name", repeat("é", 120)}}), nullptr},
      {"name of 121 chars", with({{"name", repeat("a", 121)}}), err("name", "template name is 121 chars; max is 120")},
      {"blank name", with({{"name", " \t\u3000 "}}), err("name", "template name must not be empty")},
      {"description of 500", with({{"name", "d500"}, {"description", repeat("ü", 500)}}), nullptr},
      {"description of 501", with({{"description", repeat("x", 501)}}),
       err("description", "template description is 501 chars; max is 500")},
      {"prompt of 102400 bytes", with({{"name", "big"}, {"prompt", repeat("p", 102400)}}), nullptr},
      {"prompt of 102401 bytes", with({{"prompt", repeat("p", 102401)}}),
       err("prompt", "prompt is 102401 bytes; max is 102400")},
      {"long blank prompt", with({{"prompt", repeat(" \n", 60000)}}), err("prompt", "template prompt must not be empty")},
      {"hooks object", with({{"name", "h1"}, {"hooksRecipeJson", "{}"}}), nullptr},
      {"hooks number", with({{"name", "h2"}, {"hooksRecipeJson", " 42 "}}), nullptr},
      {"hooks string", with({{"name", "h3"}, {"hooksRecipeJson", "\"lint\""}}), nullptr},
      {"bad project before name", {{"projectId", "nope"}, {"name", " "}, {"prompt", ""}},
       err("project_id", "project_id is not a valid ULID")},
      {"name before description", with({{"name", ""}, {"description", repeat("x", 501)}}),
       err("name", "template name must not be empty")},
      {"description before prompt", with({{"description", repeat("x", 501)}, {"prompt", ""}}),
       err("description", "template description is 501 chars; max is 500")},
      {"prompt before hooks", with({{"prompt", " "}, {"hooksRecipeJson", "["}}),
       err("prompt", "template prompt must not be empty")},
  };
  int stored = 0;
  for (const auto& c : cases) {
    auto r = s.create(c.params);
    if (c.expected.is_null()) {
      EXPECT_TRUE(r) << c.what << ": " << rejection_text(r);
      if (r) {
        ++stored;
        EXPECT_EQ((*r)["name"], c.params["name"]) << c.what;
        if (c.params.contains("hooksRecipeJson")) {
          EXPECT_EQ((*r)["hooksRecipeJson"], c.params["hooksRecipeJson"]);
        }
        if (c.params.contains("description")) {
          EXPECT_EQ((*r)["description"], c.params["description"]);
        }
      }
    } else {
      EXPECT_EQ(details(r), c.expected) << c.what;
    }
  }
  for (const char* bad : {"", "[", "[1] 2"}) {
    auto r = s.create(with({{"hooksRecipeJson", bad}}));
    auto d = details(r);
    EXPECT_EQ(d.value("field", ""), "hooks_recipe_json") << bad;
    EXPECT_TRUE(d.value("message", "").starts_with("hooks_recipe_json is not valid JSON: ")) << d.dump();
    EXPECT_NE(d.value("message", "").find("line 1, column"), std::string::npos) << d.dump();
  }
  // The recipes are read strictly later, so they are checked by that rule here.
  const std::pair<std::string, std::string> strict[] = {
      {std::string("[]") + std::string(1, '\0') + "junk", "hooks_recipe_json is not valid JSON: NUL byte at offset 2"},
      {R"([{"name":"a","name":"b","command":"true"}])", "hooks_recipe_json is not valid JSON: duplicate field `name`"},
  };
  for (const auto& [bad, message] : strict) {
    auto d = details(s.create(with({{"hooksRecipeJson", bad}})));
    EXPECT_EQ(d.value("field", ""), "hooks_recipe_json") << bad;
    EXPECT_EQ(d.value("message", ""), message) << d.dump();
  }
  auto count = s.ts.state->db->query_one("SELECT COUNT(*) FROM task_template");
  ASSERT_TRUE(count);
  EXPECT_EQ(*count->int64(0), stored);
  EXPECT_EQ(static_cast<int>(s.telemetry->events().size()), stored);
}

TEST(TemplateCommands, NamesAreUniquePerProjectByteForByte) {
  TemplateState s;
  auto a = s.add_project();
  auto b = s.add_project();
  for (auto [project, name] : {std::pair{a, "Fix"}, {a, "fix"}, {a, "Fix "}, {b, "Fix"}}) {
    auto r = s.create(params(project, name));
    EXPECT_TRUE(r) << name << ": " << rejection_text(r);
  }
  auto dup = s.create(params(a, "Fix", "another prompt"));
  EXPECT_EQ(details(dup),
            (ordered_json{{"field", "name"}, {"message", "a template named 'Fix' already exists for this project"}}));

  auto unknown = s.create(params(core::Ulid::generate().to_string(), "orphan"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_json()["kind"], "db");
  EXPECT_EQ(s.telemetry->events().size(), 4u);

  // Removing the project removes its templates.
  ASSERT_TRUE(s.ts.state->db->execute("DELETE FROM project WHERE id = ?1", {a}));
  auto left = s.ts.state->db->query_one("SELECT COUNT(*) FROM task_template");
  EXPECT_EQ(*left->int64(0), 1);
}

TEST(TemplateCommands, ListInstantiateAndDelete) {
  TemplateState s;
  auto p = s.add_project();
  auto first = s.create(params(p, "first"));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto second = s.create({{"projectId", p},
                          {"name", "second"},
                          {"prompt", "go"},
                          {"provider", "aider"},
                          {"hooksRecipeJson", R"([{"name":"lint","command":"make lint"}])"}});
  ASSERT_TRUE(first && second);

  auto lower = p;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto list = s.ts.call("template_list", {{"projectId", lower}});
  ASSERT_TRUE(list) << rejection_text(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], *second);
  EXPECT_EQ((*list)[1], *first);
  auto none = s.ts.call("template_list", {{"projectId", core::Ulid::generate().to_string()}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, ordered_json::array());
  EXPECT_EQ(details(s.ts.call("template_list", {{"projectId", "x"}}))["field"], "project_id");

  const std::string first_id = (*first)["id"];
  const std::string second_id = (*second)["id"];
  const auto& sink = s.telemetry;
  const auto before = sink->events().size();

  auto inst = s.ts.call("template_instantiate", {{"templateId", first_id}});
  ASSERT_TRUE(inst) << rejection_text(inst);
  EXPECT_EQ(inst->dump(), ordered_json({{"templateId", first_id},
                                        {"taskInput",
                                         {{"name", "first"},
                                          {"prompt", "do it"},
                                          {"provider", "claude_code"},
                                          {"hooksRecipeJson", nullptr}}}})
                              .dump());
  auto inst2 = s.ts.call("template_instantiate", {{"templateId", second_id}});
  ASSERT_TRUE(inst2);
  EXPECT_EQ((*inst2)["taskInput"]["provider"], "aider");
  EXPECT_EQ((*inst2)["taskInput"]["hooksRecipeJson"], (*second)["hooksRecipeJson"]);

  auto lower_id = first_id;
  for (auto& c : lower_id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const ordered_json not_found = {{"field", "template_id"}, {"message", "no template with that id"}};
  const ordered_json not_ulid = {{"field", "template_id"}, {"message", "template_id is not a valid ULID"}};
  for (const char* cmd : {"template_instantiate", "template_delete"}) {
    EXPECT_EQ(details(s.ts.call(cmd, {{"templateId", lower_id}})), not_found) << cmd;
    EXPECT_EQ(details(s.ts.call(cmd, {{"templateId", "01ARZ3NDEKTSV4RRFFQ69G5FAI"}})), not_ulid) << cmd;
  }

  auto del = s.ts.call("template_delete", {{"templateId", first_id}});
  ASSERT_TRUE(del) << rejection_text(del);
  EXPECT_TRUE(del->is_null());
  EXPECT_EQ(details(s.ts.call("template_delete", {{"templateId", first_id}})), not_found);
  EXPECT_EQ(details(s.ts.call("template_instantiate", {{"templateId", first_id}})), not_found);

  auto events = sink->events();
  ASSERT_EQ(events.size(), before + 3);
  EXPECT_EQ(events[before].first, "template_instantiated");
  EXPECT_EQ(events[before].second, (nlohmann::json{{"template_id", first_id}}));
  EXPECT_EQ(events[before + 2].first, "template_deleted");
  EXPECT_EQ(events[before + 2].second, (nlohmann::json{{"template_id", first_id}}));
}

TEST(TemplateCommands, MalformedParamsAreRefusedBeforeTheCommandRuns) {
  TemplateState s;
  auto p = s.add_project();
  const std::vector<std::string> refused = {
      R"({"params":{"projectId":"P","prompt":"x"}})",
      R"({"params":{"projectId":"P","name":"n","prompt":"x","provider":"claude"}})",
      R"({"params":{"projectId":"P","name":"n","name":"m","prompt":"x"}})",
      R"({"params":{"projectId":"P","name":7,"prompt":"x"}})",
      R"({})",
  };
  for (const auto& args : refused) {
    auto r = s.ts.table.call(*s.ts.state, "template_create", args, nullptr);
    ASSERT_FALSE(r) << args;
    const auto* text = r.error().plain_text();
    ASSERT_NE(text, nullptr) << args;
    EXPECT_TRUE(text->starts_with("invalid args `params` for command `template_create`: ")) << *text;
  }
  auto array_form = s.create(ordered_json::array({p, "arr", nullptr, "prompt", "cline", nullptr}));
  ASSERT_TRUE(array_form) << rejection_text(array_form);
  EXPECT_EQ((*array_form)["provider"], "cline");
  auto ignored = s.create({{"projectId", p}, {"name", "u"}, {"prompt", "x"}, {"extra", 1}});
  EXPECT_TRUE(ignored) << rejection_text(ignored);
}

}  // namespace
}  // namespace zelk::desktop::testing
