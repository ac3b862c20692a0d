// task_attach_stream through zelk-ipc-runner: its answers and its channel, which
// stays quiet because nothing in the desktop publishes task output yet.
#include <gtest/gtest.h>

#include "ipc_runner.hpp"
#include "zelk/core/ulid.hpp"

namespace {

using namespace std::chrono_literals;
using zelk::test::IpcRunner;
using zelk::test::TempHome;

TEST(TaskStreamRunner, AttachAnswersNullAndMalformedIdsAreCoreErrors) {
  TempHome home;
  auto runner = IpcRunner::spawn({.home = home.path()});
  ASSERT_TRUE(runner);

  // As a string, the id gets through argument reading and is refused by the command itself, hence
  // an error object with a kind.
  auto bad = runner->call("task_attach_stream", {{"taskId", "abc"}, {"onChunk", 1}});
  ASSERT_TRUE(bad.contains("err")) << bad.dump();
  EXPECT_EQ(bad["err"]["kind"], "core") << bad.dump();
  EXPECT_NE(bad["err"].dump().find("task_id is not a valid ULID"), std::string::npos) << bad.dump();

  // Here the id is valid and onChunk is not a channel number, so the call fails earlier, with
  // plain text.
  auto not_channel = runner->call("task_attach_stream", {{"taskId", zelk::core::Ulid::generate().to_string()},
                                                         {"onChunk", true}});
  ASSERT_TRUE(not_channel.contains("err")) << not_channel.dump();
  EXPECT_TRUE(not_channel["err"].is_string()) << "refused by the IPC layer: " << not_channel.dump();

  // The home is fresh and the id was just generated, so attaching does not require a stored task.
  auto ok = runner->call("task_attach_stream", {{"taskId", zelk::core::Ulid::generate().to_string()}, {"onChunk", 2}});
  ASSERT_TRUE(ok.contains("ok")) << ok.dump();
  EXPECT_TRUE(ok["ok"].is_null());
  // Success here means waiting out the full 200 ms, unless the runner closes its output sooner.
  EXPECT_FALSE(runner->wait_channel(2, 200ms)) << "no producer, so no chunk";
  EXPECT_TRUE(runner->garbage().empty());
}

}  // namespace
