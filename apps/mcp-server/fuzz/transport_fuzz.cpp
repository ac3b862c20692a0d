// The whole serving loop over any input: frames, lines, batches, tool calls. Each input runs
// against a fresh in-memory copy of a migrated database and a deterministic embedder; the
// loop must end at end of input (or with an I/O error) and never fault.
#include "server/context.hpp"
#include "transport/serve_stdio.hpp"

#include "fixtures.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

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
  int out_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  if (::ftruncate(w.in_fd, 0) != 0 || ::pwrite(w.in_fd, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(w.in_fd, 0, SEEK_SET) != 0)
    std::abort();
  auto [sender, receiver] = ConfigChannel::create(default_config());
  ServerContext ctx{w.fresh_pool(), w.embedder, std::move(receiver), false};
  // End of input inside a body is the one error a whole input may end with.
  auto served = serve_stdio(std::move(ctx), w.in_fd, w.out_fd);
  if (!served && served.error().message != "early eof") std::abort();
  return 0;
}
