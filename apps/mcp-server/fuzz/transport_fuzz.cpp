// The whole serving loop, driven as a client drives it: the input is a list of messages
// (records split at byte 0x1E), each sent as a Content-Length frame, or as a line when the
// record starts with 'L' and can be one; a record starting with 'R' goes out as raw bytes
// (faulty header blocks, cut bodies). A ping is always sent last. Each input runs against a
// fresh in-memory copy of a migrated database and a deterministic embedder. The loop must end
// at end of input and, unless a raw record was sent, answer every message exactly once in
// its own framing with a well-formed reply (none for a notification, as the plain reading of
// the message tells), with the message's id or with id null for what it refuses, and answer
// the ping last.
#include "server/context.hpp"
#include "transport/frames.hpp"
#include "transport/serve_stdio.hpp"

#include "fixtures.hpp"
#include "plain_reading.hpp"
#include "zelk/core/utf8.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zelk::mcp;

// A vector from the text's bytes alone, of unit length: the same text, the same vector.
class HashEmbedder final : public Embedder {
 public:
  Kind kind() const override { return Kind::Onnx; }
  std::expected<std::vector<float>, std::string> embed_text(std::string_view text) const override {
    std::vector<float> v(kEmbeddingDim, 0.0f);
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < kEmbeddingDim; ++i) {
      h = (h ^ static_cast<uint8_t>(i < text.size() ? text[i] : 0)) * 16777619u;
      v[i] = static_cast<float>(h % 1000) / 1000.0f + 0.001f;
    }
    normalize_in_place(v);
    return v;
  }
};

struct World {
  testing::TempDir dir;
  std::string template_db = dir.file("template.sqlite");
  std::shared_ptr<Embedder> embedder = std::make_shared<HashEmbedder>();
  int out_fd = static_cast<int>(::memfd_create("zelk-fuzz-output", MFD_CLOEXEC));
  int in_fd = static_cast<int>(::memfd_create("zelk-fuzz-input", MFD_CLOEXEC));

  World() {
    testing::create_migrated_db(template_db);
    // A project, a squad and a task, so that tool calls find rows to read and change.
    testing::exec_sql(template_db,
                      "INSERT INTO project (id, name, path, created_at, updated_at) VALUES "
                      "('01HVPR0JECT000000000000001', 'p', '/p', 1, 1);"
                      "INSERT INTO squad (id, project_id, name, status, source_branch, created_at) VALUES "
                      "('01HVSQVAD00000000000000001', '01HVPR0JECT000000000000001', 's', 'running', 'main', 1);"
                      "INSERT INTO task (id, squad_id, name, prompt, provider, worktree_path, worktree_branch, "
                      "status, position, kanban_column, created_at, updated_at) VALUES "
                      "('01HVTASK000000000000000001', '01HVSQVAD00000000000000001', 't', 'p', 'claude_code', "
                      "'/w/1', 'zelk/1', 'running', 0, 'running', 1, 1);");
    if (out_fd < 0 || in_fd < 0) std::abort();
  }

  // A new in-memory database holding the template's rows.
  std::shared_ptr<Pool> fresh_pool() const {
    ConnectOptions options;
    options.filename = ":memory:";
    auto pool = Pool::open(options, PoolOptions{});
    if (!pool) std::abort();
    auto lease = (*pool)->acquire();
    if (!lease) std::abort();
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(template_db.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    sqlite3_backup* b = sqlite3_backup_init(lease->db().raw(), "main", source, "main");
    if (!b || sqlite3_backup_step(b, -1) != SQLITE_DONE) std::abort();
    sqlite3_backup_finish(b);
    sqlite3_close(source);
    return *pool;
  }
};

World& world() {
  static World* w = new World();  // lives for the process: the fuzzer never returns from main
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  world();
  return 0;
}

namespace {

using json = nlohmann::json;

constexpr std::string_view kFinalPing = R"({"jsonrpc":"2.0","id":"fuzz-last","method":"ping"})";

enum class Send { Frame, Line, Raw };

struct Message {
  Send send;
  std::string bytes;  // the body, or the raw bytes
};

std::vector<Message> messages_of(std::string_view input) {
  std::vector<Message> out;
  while (true) {
    const size_t cut = input.find('\x1e');
    std::string_view record = input.substr(0, cut);
    Send send = Send::Frame;
    if (record.starts_with('R')) {
      send = Send::Raw;
      record.remove_prefix(1);
    } else if (record.starts_with('L')) {
      record.remove_prefix(1);
      // A line message starts with its brace and holds no line end.
      if (record.starts_with('{') && record.find_first_of("\r\n") == std::string_view::npos) send = Send::Line;
    }
    out.push_back(Message{send, std::string(record)});
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  out.push_back(Message{Send::Frame, std::string(kFinalPing)});
  return out;
}

// The reply a message earns, worked out from the plain reading of the message alone.
struct Expected {
  bool reply = false;
  json id;   // null for a refusal
  int code = 0;  // the error code of a refusal; 0: an answer to the request itself
};

Expected expected_for(const std::string& body) {
  const bool utf8 = zelk::core::utf8::is_valid(body);
  const auto plain = zelk::mcp::fuzzing::read_plainly(body);
  if (!utf8 || body.find('\0') != std::string::npos || !plain.parsed || plain.depth > kMaxDepth ||
      plain.elements > kMaxElements)
    return {true, nullptr, -32700};
  if (plain.repeated || !plain.value.is_object()) return {true, nullptr, -32600};
  const json& msg = plain.value;
  if (!msg.contains("jsonrpc") || msg["jsonrpc"] != "2.0") return {true, nullptr, -32600};
  if (!msg.contains("id")) return {};  // a notification
  const json& id = msg["id"];
  if (!id.is_string() && !id.is_number() && !id.is_null()) return {true, nullptr, -32600};
  const json method = msg.value("method", json());
  if (method == "initialized" || method == "notifications/initialized") return {};
  return {true, id, 0};
}

// The replies as written: each a frame, or a line.
struct Reply {
  Send framing;
  std::string body;
};

std::optional<std::vector<Reply>> replies_in(std::string_view out) {
  std::vector<Reply> replies;
  constexpr std::string_view kHead = "Content-Length: ";
  while (!out.empty()) {
    if (out.starts_with(kHead)) {
      const size_t end = out.find("\r\n\r\n");
      if (end == std::string_view::npos) return std::nullopt;
      size_t length = 0;
      for (char c : out.substr(kHead.size(), end - kHead.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<size_t>(c - '0');
      }
      if (out.size() < end + 4 + length) return std::nullopt;
      replies.push_back(Reply{Send::Frame, std::string(out.substr(end + 4, length))});
      out.remove_prefix(end + 4 + length);
    } else {
      const size_t nl = out.find('\n');
      if (nl == std::string_view::npos) return std::nullopt;
      replies.push_back(Reply{Send::Line, std::string(out.substr(0, nl))});
      out.remove_prefix(nl + 1);
    }
  }
  return replies;
}

// A reply envelope and nothing else: "2.0", an id, and a result or an error of code and message.
bool well_formed(const json& r) {
  if (!r.is_object() || r.size() != 3 || r.value("jsonrpc", json()) != "2.0" || !r.contains("id")) return false;
  if (r.contains("result")) return true;
  if (!r.contains("error")) return false;
  const json& e = r["error"];
  return e.is_object() && e.size() == 2 && e.contains("code") && e["code"].is_number_integer() &&
         e.contains("message") && e["message"].is_string();
}

// A numeric id goes back as the very token the request held: the reply's id text (before
// `,"jsonrpc":"2.0","result":` or at the end of an error) stands in the request as a whole token.
bool id_sent_back_as_written(const std::string& request, const std::string& reply) {
  std::string_view r(reply), text;
  constexpr std::string_view kResultTail = R"(,"jsonrpc":"2.0","result":)", kErrorTail = R"(,"jsonrpc":"2.0"})";
  if (r.starts_with(R"({"id":)")) {
    const size_t end = r.find(kResultTail);
    if (end == std::string_view::npos) return false;
    text = r.substr(6, end - 6);
  } else {
    const size_t start = r.rfind(R"(},"id":)");
    if (start == std::string_view::npos || !r.ends_with(kErrorTail)) return false;
    text = r.substr(start + 7, r.size() - kErrorTail.size() - start - 7);
  }
  auto boundary = [](char c) { return std::string_view(":,{} \t\r\n").find(c) != std::string_view::npos; };
  for (size_t at = request.find(text); at != std::string::npos; at = request.find(text, at + 1)) {
    const size_t end = at + text.size();
    if (at > 0 && boundary(request[at - 1]) && end < request.size() && boundary(request[end])) return true;
  }
  return false;
}

std::string stream_of(const std::vector<Message>& messages) {
  std::string out;
  for (const auto& m : messages) {
    if (m.send == Send::Frame) out += zelk::mcp::testing::frame(m.bytes);
    else if (m.send == Send::Line) out += m.bytes + "\n";
    else out += m.bytes;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  const auto messages = messages_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string input = stream_of(messages);
  if (::ftruncate(w.in_fd, 0) != 0 || ::pwrite(w.in_fd, input.data(), input.size(), 0) != static_cast<ssize_t>(input.size()) ||
      ::lseek(w.in_fd, 0, SEEK_SET) != 0 || ::ftruncate(w.out_fd, 0) != 0 || ::lseek(w.out_fd, 0, SEEK_SET) != 0)
    std::abort();
  auto [sender, receiver] = ConfigChannel::create(default_config());
  ServerContext ctx{w.fresh_pool(), w.embedder, std::move(receiver), false};
  auto served = serve_stdio(std::move(ctx), w.in_fd, w.out_fd);
  bool raw = false;
  for (const auto& m : messages) raw = raw || m.send == Send::Raw;
  // Raw bytes may leave a body open at the end: end of input inside it is the one error then.
  if (!served && !(raw && served.error().message == "early eof")) std::abort();
  if (raw) return 0;

  std::string out(static_cast<size_t>(::lseek(w.out_fd, 0, SEEK_END)), '\0');
  if (::pread(w.out_fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) std::abort();
  auto replies = replies_in(out);
  if (!replies) std::abort();
  size_t next = 0;
  for (const auto& m : messages) {
    const Expected want = expected_for(m.bytes);
    if (!want.reply) continue;
    if (next == replies->size()) std::abort();  // a message went unanswered
    const Reply& got = (*replies)[next++];
    if (got.framing != m.send) std::abort();
    const json reply = json::parse(got.body, nullptr, false);
    if (reply.is_discarded() || !well_formed(reply)) std::abort();
    if (reply["id"] != want.id) std::abort();
    if (want.id.is_number() && !id_sent_back_as_written(m.bytes, got.body)) std::abort();
    if (want.code != 0 && (!reply.contains("error") || reply["error"]["code"] != want.code)) std::abort();
  }
  if (next != replies->size()) std::abort();  // a reply nothing asked for
  // The last reply is the final ping's.
  if (replies->empty() || replies->back().body != R"({"id":"fuzz-last","jsonrpc":"2.0","result":{}})") std::abort();
  return 0;
}
