/*
 * Checks how chosen file names become the page's JSON answer, and how a test build takes that
 * answer from the environment. File names are raw bytes while JSON text must be UTF-8, so a name
 * that is not valid UTF-8 has to come back as a readable error.
 */
#include "plugins/dialog_answer.hpp"

#include "zelk/testing/env.hpp"
#include "zelk/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zelk::shell::detail {
namespace {

using nlohmann::json;

TEST(DialogAnswer, PathsThatAreNotTextAreRefusedReadablyNeverThrown) {
  // A lone 0xE9 byte is "é" in Latin-1 but starts an unfinished sequence in UTF-8. The error text
  // shows U+FFFD in its place.
  const std::string latin1 = "/home/u/caf\xe9/x.csv";
  EXPECT_EQ(file_dialog_answer({}, false), json(nullptr));
  EXPECT_EQ(file_dialog_answer({"/home/u/café/x.csv"}, false), json("/home/u/café/x.csv"));
  EXPECT_EQ(file_dialog_answer({"/a", "/b"}, true), json({"/a", "/b"}));
  EXPECT_EQ(file_dialog_answer({}, true), json::array());
  for (bool multiple : {false, true}) {
    auto refused = file_dialog_answer({"/ok", latin1}, multiple);
    if (!multiple) {
      EXPECT_TRUE(refused);  // only the first name counts
      continue;
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the chosen path cannot be passed to the page: its name is not valid UTF-8 (/home/u/caf\xef\xbf\xbd/x.csv)");
  }
  EXPECT_FALSE(file_dialog_answer({latin1}, false));
}

#ifdef ZELK_TEST_SEAMS
TEST(DialogAnswer, TheTestBackendAnswersFromTheEnvironment) {
  using Env = zelk::testing::ScopedEnv;
  {
    Env none("ZELK_TEST_DIALOG_ANSWER", std::nullopt);
    Env file("ZELK_TEST_DIALOG_ANSWER_FILE", std::nullopt);
    EXPECT_FALSE(test_dialog_answer());
  }
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"("/tmp/x")", {"/tmp/x"}}, {R"(["/a","/b"])", {"/a", "/b"}}, {"null", {}}};
  for (const auto& [text, names] : cases) {
    Env answer("ZELK_TEST_DIALOG_ANSWER", text);
    auto got = test_dialog_answer();
    ASSERT_TRUE(got && *got) << text;
    EXPECT_EQ(**got, names) << text;
  }
  // The outer value is set, as there is an answer; the inner one holds an error, as an object
  // names no paths.
  Env bad("ZELK_TEST_DIALOG_ANSWER", "{}");
  EXPECT_FALSE(*test_dialog_answer());

  zelk::testing::TempDir dir("zelk-dialog");
  const auto raw = dir.path() / "answer";
  std::ofstream(raw, std::ios::binary) << "/tmp/caf\xe9\n";
  // `bad` is still set here, so this also shows the file taking precedence.
  Env file("ZELK_TEST_DIALOG_ANSWER_FILE", raw.c_str());
  auto got = test_dialog_answer();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, std::vector<std::string>{"/tmp/caf\xe9"});
}
#endif

}  // namespace
}  // namespace zelk::shell::detail
