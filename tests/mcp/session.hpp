/*
 * Requests go to the child's stdin, and replies are cut out of the stdout text gathered since it
 * started. Both reading styles, length-framed and newline-delimited, search from one shared offset
 * and move it past the reply they return, so replies must be taken in order. A Home lays out the
 * folder whose path a Session then takes. The tool helpers build on the framed call and unwrap its
 * JSON.
 */
#pragma once
// Drives the real zelk-mcp-server over its standard streams.
#include "fixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zelk::mcp::testing {

// A home folder with a migrated database and a configuration naming the test model.
struct Home {
  TempDir dir;
  // Members initialise in declaration order, so dir must stay above home, and home above db.
  std::string home = dir.path();
  std::string db = home + "/.zelk/db.sqlite";
  explicit Home(bool migrate = true, const std::string& backend = "onnx", const std::string& ollama = "http://127.0.0.1:9") {
    std::filesystem::create_directories(home + "/.zelk");
    if (migrate) create_migrated_db(db);
    write_config(home, "~/.zelk/db.sqlite", backend, model_path(), tokenizer_json_path(), ollama);
  }
};

class Session {
 public:
  explicit Session(const std::string& home, std::map<std::string, std::string> env = {})
      : child_(server_binary(), {}, server_env(home, std::move(env))) {}

  Child& child() { return child_; }

  // Sends one framed message and returns the raw body of the next framed reply.
  std::optional<std::string> call_raw(const std::string& body) {
    child_.write(frame(body));
    return next_framed();
  }
  nlohmann::json call(const nlohmann::json& msg) {
    auto body = call_raw(msg.dump());
    // This is EXPECT because ASSERT cannot be used in a function that returns a value; a missing
    // reply yields null JSON.
    EXPECT_TRUE(body) << "no reply to " << msg.dump() << "\nstderr:\n" << child_.err();
    return body ? nlohmann::json::parse(*body) : nlohmann::json();
  }
  // Newline-delimited: one line in, one line out.
  std::optional<std::string> call_line(const std::string& line) {
    child_.write(line + "\n");
    std::string out = child_.wait_stdout([&](const std::string& s) { return s.find('\n', consumed_) != std::string::npos; });
    size_t nl = out.find('\n', consumed_);
    if (nl == std::string::npos) return std::nullopt;
    std::string reply = out.substr(consumed_, nl - consumed_);
    consumed_ = nl + 1;
    return reply;
  }
  nlohmann::json tool(const std::string& name, const nlohmann::json& args, int id = 1) {
    return call({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", args}}}});
  }
  // The tool's value, or the error message as a string.
  nlohmann::json tool_value(const std::string& name, const nlohmann::json& args) {
    auto reply = tool(name, args);
    if (reply.contains("error")) return reply["error"]["message"];
    // The tool's value is JSON text inside the JSON reply, hence the second parse.
    return nlohmann::json::parse(reply["result"]["content"][0]["text"].get<std::string>());
  }
  std::optional<std::string> next_framed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto complete = [&](const std::string& s) {
      size_t head_end = s.find("\r\n\r\n", consumed_);
      if (head_end == std::string::npos) return false;
      // The length is read 16 characters into the header. With a 90-byte header block and a length
      // of 40, the reply is complete 134 bytes past consumed_.
      size_t len = std::stoul(s.substr(consumed_ + 16, head_end - consumed_ - 16));
      return s.size() >= head_end + 4 + len;
    };
    std::string out = child_.wait_stdout(complete, timeout);
    // The wait can also end without a full frame; consumed_ then stays put and a later call can
    // still read it.
    if (!complete(out)) return std::nullopt;
    size_t head_end = out.find("\r\n\r\n", consumed_);
    size_t len = std::stoul(out.substr(consumed_ + 16, head_end - consumed_ - 16));
    std::string body = out.substr(head_end + 4, len);
    consumed_ = head_end + 4 + len;
    return body;
  }
  std::string unread() { return child_.out().substr(consumed_); }
  std::optional<int> finish() {
    // Closing stdin gives the server end of input, so it can exit before the wait.
    child_.close_stdin();
    return child_.wait();
  }

 private:
  Child child_;
  // Offset in the child's whole stdout of the first byte not yet returned.
  size_t consumed_ = 0;
};

}  // namespace zelk::mcp::testing
