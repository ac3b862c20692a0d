#pragma once

#include <cstdio>
#include <istream>
#include <memory>

#include <nlohmann/json.hpp>

namespace zelk::desktop {

struct AppState;
class CommandTable;

// Serves one request per input line until end of input, then waits for every call
// in flight. Request: {"id":…, "cmd":"name", "args":{…}}; also {"id":…,
// "listen":"event"} (the page started listening) and {"close_channel":n}.
// Replies: {"id":…, "ok":…} or {"id":…, "err":…}; events {"event":…, "payload":…};
// channel messages {"channel":n, "message":…}. One JSON object per output line.
class LineWriter;
int serve_requests(std::istream& in, const std::shared_ptr<LineWriter>& out, const std::shared_ptr<AppState>& state,
                   const CommandTable& table);

// Prints lines to `out`, one whole line at a time, from any thread.
std::shared_ptr<LineWriter> make_line_writer(std::FILE* out);
void write_line(LineWriter& w, const nlohmann::ordered_json& line);

}  // namespace zelk::desktop
