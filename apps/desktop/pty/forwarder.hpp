#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "ipc/channel.hpp"
#include "pty/task_stream.hpp"

namespace zelk::desktop::pty {

inline constexpr std::chrono::milliseconds kFlushPeriod{50};
inline constexpr std::size_t kFlushBytes = 8192;

// Batches the receiver's chunks and passes them to `channel`, one message per
// chunk, on every tick of `period` or at once when kFlushBytes of text are
// pending. Runs on `executor` until a send fails, the channel reports itself
// closed (checked every tick) or the broadcast closes; the caller keeps no handle.
void forward_task_stream(std::unique_ptr<StreamReceiver> receiver, std::shared_ptr<ChannelHandle> channel,
                         boost::asio::any_io_executor executor, std::chrono::milliseconds period = kFlushPeriod);

}  // namespace zelk::desktop::pty
