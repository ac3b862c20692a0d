#include "transport/serve_stdio.hpp"

#include "logging/log.hpp"
#include "server/handler.hpp"
#include "transport/frames.hpp"

namespace zelk::mcp {

std::expected<void, std::string> serve_stdio(ServerContext ctx, int in_fd, int out_fd) {
  constexpr const char* kTarget = "zelk.mcp.transport";
  FrameReader reader(in_fd);
  while (true) {
    auto frame = reader.read_frame();
    if (!frame) {
      log::error(kTarget, "frame read error", log::Fields{{"error", frame.error()}});
      return std::unexpected(frame.error());
    }
    if (frame->eof) {
      log::info(kTarget, "EOF on stdin; shutting down");
      return {};
    }
    auto message = parse_body(frame->body);
    if (!message) {
      log::error(kTarget, "invalid JSON-RPC frame", log::Fields{{"error", message.error()}});
      if (auto w = write_frame(out_fd, error_reply(nullptr, -32700, "parse error: " + message.error()), frame->framing);
          !w)
        return std::unexpected(w.error());
      continue;
    }
    if (auto reply = handle_request(ctx, *message)) {
      if (auto w = write_frame(out_fd, *reply, frame->framing); !w) return std::unexpected(w.error());
    }
  }
}

}  // namespace zelk::mcp
