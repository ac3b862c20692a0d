/*
 * Reads one JSON request per line, hands commands to the command table and prints replies, channel
 * messages and refusals through one shared LineWriter. serve_requests reads and validates on the
 * calling thread; a command's reply is written by its completion callback, so replies can come in
 * another order than the requests and are matched by id. Channels made for a command share one set
 * of closed ids, which a close_channel request adds to. At end of input the function waits until
 * the count of calls in flight reaches zero, because the callbacks use its local variables.
 */
#include "runner/runner.hpp"


#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ipc/command_table.hpp"
#include "state/app_state.hpp"
#include "state/runtime.hpp"

namespace zelk::desktop {

using ojson = nlohmann::ordered_json;

class LineWriter {
 public:
  // Borrows the stream and never closes it, so it must stay open as long as the writer is in use.
  explicit LineWriter(std::FILE* out) : out_(out) {}
  void write(const ojson& line) {
    // Replace invalid UTF-8 rather than fail: a reply must always go out.
    std::string text = line.dump(-1, ' ', false, ojson::error_handler_t::replace);
    text += '\n';
    // The line is built before locking; the lock covers write and flush together, so lines from
    // different threads cannot interleave.
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
  }

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

std::shared_ptr<LineWriter> make_line_writer(std::FILE* out) { return std::make_shared<LineWriter>(out); }
void write_line(LineWriter& w, const ojson& line) { w.write(line); }

namespace {

class PrintingChannel final : public ChannelHandle {
 public:
  PrintingChannel(std::shared_ptr<LineWriter> w, int64_t id, std::shared_ptr<std::mutex> m,
                  std::shared_ptr<std::set<int64_t>> closed)
      : w_(std::move(w)), id_(id), m_(std::move(m)), closed_(std::move(closed)) {}
  std::expected<void, std::string> send(const ojson& message) override {
    {
      // The lock ends with this block, so the channel mutex is not held while the writer takes its
      // own.
      std::lock_guard lock(*m_);
      if (closed_->contains(id_)) return std::unexpected(fmt::format("channel {} is closed", id_));
    }
    ojson line;
    line["channel"] = id_;
    line["message"] = message;
    w_->write(line);
    return {};
  }

 private:
  std::shared_ptr<LineWriter> w_;
  int64_t id_;
  std::shared_ptr<std::mutex> m_;
  std::shared_ptr<std::set<int64_t>> closed_;
};

// Channel arguments: an integer id, or the text "__CHANNEL__:{id}".
class PrintingChannels final : public ChannelFactory {
 public:
  explicit PrintingChannels(std::shared_ptr<LineWriter> w) : w_(std::move(w)) {}

  std::expected<std::shared_ptr<ChannelHandle>, std::string> make_channel(const ojson& arg) override {
    int64_t id = 0;
    if (arg.is_number_integer()) {
      id = arg.get<int64_t>();
    } else if (arg.is_string() && arg.get_ref<const std::string&>().starts_with("__CHANNEL__:")) {
      const std::string digits = arg.get<std::string>().substr(12);
      // The prefix is 12 characters long, so "__CHANNEL__:42" leaves "42". At most 18 digits are
      // accepted because any such number fits in int64_t, which keeps std::stoll from throwing.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 18) {
        return std::unexpected(fmt::format("invalid channel id {}", arg.dump()));
      }
      id = std::stoll(digits);
    } else {
      return std::unexpected(fmt::format("invalid type: {}, expected a channel id", arg.is_string() ? "string" : "value"));
    }
    // Each handle shares the mutex and the closed set, so a later close reaches handles already
    // given out.
    return std::make_shared<PrintingChannel>(w_, id, mutex_, closed_);
  }

  void close(int64_t id) {
    std::lock_guard lock(*mutex_);
    // Ids are not removed again, so a new handle for a closed id also fails to send.
    closed_->insert(id);
  }

 private:
  std::shared_ptr<LineWriter> w_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::set<int64_t>> closed_ = std::make_shared<std::set<int64_t>>();
};

// The part of the request line's repeated-key record that lies inside "args".
std::set<std::string> repeated_inside_args(const std::set<std::string>& all) {
  std::set<std::string> out;
  for (const auto& p : all) {
    // Cutting five characters removes "/args" but keeps the next slash: "/args/id" becomes "/id",
    // a path relative to the args value that is dispatched.
    if (p.starts_with("/args/")) out.insert(p.substr(5));
  }
  return out;
}

}  // namespace

int serve_requests(std::istream& in, const std::shared_ptr<LineWriter>& writer,
                   const std::shared_ptr<AppState>& state, const CommandTable& table) {
  auto channels = std::make_shared<PrintingChannels>(writer);

  std::mutex inflight_mutex;
  std::condition_variable inflight_done;
  std::size_t inflight = 0;

  auto refuse = [&](const ojson& id, std::string text) {
    ojson line;
    line["id"] = id;
    line["err"] = std::move(text);
    writer->write(line);
  };

  std::string text;
  while (std::getline(in, text)) {
    // getline strips the newline but not a carriage return. Blank lines get no reply.
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_strict_json(text);
    if (!parsed) {
      // Without a parsed request there is no id to echo, so the reply carries null.
      refuse(nullptr, fmt::format("invalid request: {}", parsed.error()));
      continue;
    }
    ojson& req = parsed->value;
    if (!req.is_object()) {
      refuse(nullptr, "invalid request: expected a JSON object");
      continue;
    }
    // Copied as whatever JSON value the caller sent, and echoed unchanged in the reply.
    const ojson id = req.contains("id") ? req["id"] : ojson(nullptr);
    // Checked before any of these keys is acted on, since a repeated key leaves it unclear which
    // value was meant. k + 1 drops the slash, so "/cmd" is reported as `cmd`.
    for (const char* k : {"/id", "/cmd", "/args", "/listen"}) {
      if (parsed->repeated.contains(k)) {
        refuse(id, fmt::format("invalid request: repeated key `{}`", k + 1));
        goto next_line;
      }
    }
    // Takes precedence over listen and cmd in the same request, and sends no reply even when the
    // value is not an integer.
    if (req.contains("close_channel")) {
      if (req["close_channel"].is_number_integer()) channels->close(req["close_channel"].get<int64_t>());
      continue;
    }
    if (req.contains("listen")) {
      if (!req["listen"].is_string()) {
        refuse(id, "invalid request: `listen` must be a string");
        continue;
      }
      state->listener_attached(req["listen"].get<std::string>());
      writer->write(ojson{{"id", id}, {"ok", nullptr}});
      continue;
    }
    if (!req.contains("cmd") || !req["cmd"].is_string()) {
      refuse(id, "invalid request: `cmd` must be a string");
      continue;
    }
    {
      StrictJson args;
      args.value = req.contains("args") ? std::move(req["args"]) : ojson(nullptr);
      args.repeated = repeated_inside_args(parsed->repeated);
      {
        // Counted before dispatch, or a call that finishes at once would decrement first. The lock
        // is released again before dispatch, so a callback run on this same thread can take it.
        std::lock_guard lock(inflight_mutex);
        ++inflight;
      }
      table.dispatch(state, req["cmd"].get<std::string>(), std::move(args), channels,
                     [&, writer, id](CommandOutcome outcome) {
                       ojson line;
                       line["id"] = id;
                       if (outcome) {
                         line["ok"] = std::move(*outcome);
                       } else {
                         line["err"] = outcome.error().to_json();
                       }
                       writer->write(line);
                       // The reply is written before the count drops, so the final wait also
                       // covers output. Notifying under the lock keeps the waiter from returning
                       // and destroying the condition variable during the call.
                       std::lock_guard lock(inflight_mutex);
                       if (--inflight == 0) inflight_done.notify_all();
                     });
    }
  next_line:;
  }

  std::unique_lock lock(inflight_mutex);
  inflight_done.wait(lock, [&] { return inflight == 0; });
  return 0;
}

}  // namespace zelk::desktop
