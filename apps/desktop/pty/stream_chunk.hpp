#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ipc/channel.hpp"
#include "zelk/core/time.hpp"

namespace zelk::desktop::pty {

// A piece of the task's output; `seq` is the producer's number, passed through.
struct BytesChunk {
  uint64_t seq = 0;
  std::string data;
};
// The task's status changed at `at`. `status` is the task status's snake_case text.
struct StatusChunk {
  std::string status;
  core::DateTime at{};
};
// This subscriber missed `dropped` chunks.
struct TruncatedChunk {
  uint64_t dropped = 0;
};

using StreamChunk = std::variant<BytesChunk, StatusChunk, TruncatedChunk>;

// `kind` first, then the variant's fields.
nlohmann::ordered_json stream_chunk_json(const StreamChunk& chunk);

// Bytes of `data` for a bytes chunk, 0 for the others.
std::size_t pending_bytes(const StreamChunk& chunk);

// Any failure (serialising or delivering) is a failed send.
std::expected<void, std::string> send_stream_chunk(const StreamChunk& chunk, ChannelHandle& channel);

}  // namespace zelk::desktop::pty
