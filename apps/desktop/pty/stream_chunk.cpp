/*
 * Turns a stream chunk into a JSON object tagged by `kind` and hands it to a channel, giving back
 * a failure as an error text instead of letting an exception reach the caller.
 */
#include "pty/stream_chunk.hpp"

#include <exception>

namespace zelk::desktop::pty {

nlohmann::ordered_json stream_chunk_json(const StreamChunk& chunk) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (const auto* b = std::get_if<BytesChunk>(&chunk)) {
    j["kind"] = "bytes";
    j["seq"] = b->seq;
    j["data"] = b->data;
  } else if (const auto* s = std::get_if<StatusChunk>(&chunk)) {
    j["kind"] = "status";
    j["status"] = s->status;
    j["at"] = nlohmann::ordered_json(core::datetime_json(s->at));
  } else {
    j["kind"] = "truncated";
    j["dropped"] = std::get<TruncatedChunk>(chunk).dropped;
  }
  return j;
}

std::size_t pending_bytes(const StreamChunk& chunk) {
  if (const auto* b = std::get_if<BytesChunk>(&chunk)) return b->data.size();
  return 0;
}

std::expected<void, std::string> send_stream_chunk(const StreamChunk& chunk, ChannelHandle& channel) {
  // The trial dump and the channel's own send both sit inside the try, so a std::exception from
  // either comes back as its text.
  try {
    auto j = stream_chunk_json(chunk);
    // Producer text that is not UTF-8 must fail here, not inside the host's dump.
    (void)j.dump();
    return channel.send(j);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace zelk::desktop::pty
