#include "transport/serve_stdio.hpp"

#include "logging/log.hpp"
#include "server/handler.hpp"
#include "transport/frames.hpp"
#include "util/json_error.hpp"

namespace zelk::mcp {
namespace {

constexpr const char* kTarget = "zelk.mcp.transport";

// What one turn of the loop leads to.
enum class Turn { Next, Eof, Stop };

struct Loop {
  const ServerContext& ctx;
  FrameReader reader;
  int out_fd;
  std::optional<Error> failure;
  bool reading = false;  // a fault while reading leaves the stream inside a line

  bool write(std::string_view body, Framing framing) {
    auto w = write_frame(out_fd, body, framing);
    if (!w) failure = std::move(w.error());
    return w.has_value();
  }

  // Answers input that is no message to handle with id null; the loop goes on.
  bool refuse(Error error, Framing framing) {
    log::error(kTarget, "invalid JSON-RPC frame", log::Fields{{"error", error.message}});
    if (error.kind == ErrorKind::Parse) error.message = "parse error: " + error.message;
    return write(error_reply("null", error), framing);
  }

  Turn turn() {
    reading = true;
    auto frame = reader.read_frame();
    reading = false;
    if (!frame) {
      log::error(kTarget, "frame read error", log::Fields{{"error", frame.error().message}});
      failure = std::move(frame.error());
      return Turn::Stop;
    }
    if (frame->eof) {
      log::info(kTarget, "EOF on stdin; shutting down");
      return Turn::Eof;
    }
    const Framing framing = frame->framing;
    if (frame->refused) return refuse(std::move(*frame->refused), framing) ? Turn::Next : Turn::Stop;
    auto message = parse_body(frame->body);
    if (!message) return refuse(std::move(message.error()), framing) ? Turn::Next : Turn::Stop;
    auto request = read_request(std::move(*message), frame->body);
    std::string().swap(frame->body);  // the request holds what is needed
    if (!request) return refuse(std::move(request.error()), framing) ? Turn::Next : Turn::Stop;
    if (auto reply = handle_request(ctx, std::move(*request)))
      if (!write(*reply, framing)) return Turn::Stop;
    return Turn::Next;
  }
};

}  // namespace

std::expected<void, Error> serve_stdio(ServerContext ctx, int in_fd, int out_fd) {
  Loop loop{ctx, FrameReader(in_fd), out_fd, std::nullopt};
  while (true) {
    Turn t = Turn::Next;
    try {
      t = loop.turn();
    } catch (const std::exception& e) {
      // A fault without an id to answer (reading, parsing, or a message without id):
      // the message is dropped and the loop goes on from the next line.
      try {
        log::error(kTarget, "message dropped after an internal error", log::Fields{{"error", json_error_text(e)}});
        if (loop.reading) loop.reader.resync();
        loop.reading = false;
      } catch (...) {
      }
    }
    if (t == Turn::Eof) return {};
    if (t == Turn::Stop) return std::unexpected(std::move(*loop.failure));
  }
}

}  // namespace zelk::mcp
