/*
 * Brings the server up in dependency order: configuration, database, schema, embedder,
 * configuration watcher, then the stdio loop, which runs on the calling thread until it ends. A
 * step that returns an error ends the sequence with that error, wrapped in context where the
 * message alone would not say what was being done. The outer function owns the thread pool and the
 * stop source, so once the sequence returns it can stop the watcher, join it and turn the outcome
 * into an exit status.
 */
#include "startup.hpp"

#include "config/channel.hpp"
#include "config/config.hpp"
#include "config/watcher.hpp"
#include "db/expand_path.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "embeddings/embedder.hpp"
#include "logging/log.hpp"
#include "server/context.hpp"
#include "transport/serve_stdio.hpp"

#include <boost/asio/post.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace zelk::mcp {

std::expected<void, Error> run_server(boost::asio::thread_pool& runtime, std::stop_token stop) {
  constexpr const char* kTarget = "zelk.mcp";
  log::init_logging();
  log::info(kTarget, "zelk-mcp-server starting");

  auto path = config_path();
  if (!path) return std::unexpected(Error::of(path.error(), ErrorKind::Config).context("load mcp.toml"));
  auto config = load_or_bootstrap_config(*path);
  if (!config) return std::unexpected(Error::of(config.error(), ErrorKind::Config).context("load mcp.toml"));

  auto db_path = expand_db_path(config->server.db_path);
  if (!db_path) return std::unexpected(Error::of("expand db_path: " + db_path.error(), ErrorKind::Config));

  // Shared by the two failures below, so a bad URL and a failed open both name the path.
  const std::string open_context = "open shared DB at " + *db_path;
  auto options = parse_connect_url("sqlite://" + *db_path);
  if (!options) return std::unexpected(Error::of(options.error(), ErrorKind::Database).context(open_context));
  auto pool = Pool::open(*options);
  if (!pool) return std::unexpected(Error::of(pool.error(), ErrorKind::Database).context(open_context));

  if (auto ready = wait_for_schema(**pool); !ready) return std::unexpected(Error::of(ready.error(), ErrorKind::Database));
  // A missing extension does not end start-up; the flag travels in the context instead.
  const bool vec_ready = check_vec_extension(**pool);
  log::info(kTarget, "shared DB schema ready", log::Fields{{"vec_extension_ready", vec_ready}});

  auto embedder = embedder_from_config(config->embeddings);
  if (!embedder) return std::unexpected(std::move(embedder.error()).context("build embedder"));

  auto [sender, receiver] = ConfigChannel::create(*config);
  auto watch_path = config_path();
  if (!watch_path) return std::unexpected(Error::of(watch_path.error(), ErrorKind::Config));
  auto shared_sender = std::make_shared<ConfigChannel::Sender>(std::move(sender));
  // The task holds its own copies of the path, the pointer and the stop token, because it may
  // still be running after this function has returned. It is mutable so that it can hand the
  // sender on and drop its reference.
  boost::asio::post(runtime, [p = *watch_path, shared_sender, stop]() mutable {
    auto outcome = watch_config(p, std::move(*shared_sender), stop);
    shared_sender.reset();
    if (!outcome) log::error("zelk.mcp.config", "config watcher exited", log::Fields{{"error", outcome.error()}});
  });
  // After this only the posted task can keep the sender alive.
  shared_sender.reset();

  ServerContext ctx{std::move(*pool), std::move(*embedder), std::move(receiver), vec_ready};
  log::info(kTarget, "entering JSON-RPC stdio loop");
  if (auto served = serve_stdio(std::move(ctx)); !served) return std::unexpected(std::move(served.error()));
  log::info(kTarget, "zelk-mcp-server stopped");
  return {};
}

namespace {

// Ignoring SIGPIPE makes a write to a closed pipe fail with an error instead of ending the
// process. The loop then fills closed standard descriptors: a file opened later would otherwise
// take the free number, and output meant for descriptor 1 could land in it. With 1 closed, open
// returns 1 itself, the lowest free number, and nothing needs duplicating.
void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) {
      int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

}  // namespace

int run_runtime() {
  prepare_process();
  std::unique_ptr<boost::asio::thread_pool> runtime;
  try {
    // One thread: it hosts only the configuration watcher.
    runtime = std::make_unique<boost::asio::thread_pool>(1);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 101;
  }
  std::stop_source stop;
  auto outcome = run_server(*runtime, stop.get_token());
  // Shutting the runtime down cancels the watcher wherever it waits.
  stop.request_stop();
  // Waits for the watcher task, so the stop request has to come first. If start-up failed before
  // the task was posted, there is nothing to wait for.
  runtime->join();
  if (!outcome) {
    std::string text = "Error: " + outcome.error().report() + "\n";
    (void)!::write(STDERR_FILENO, text.data(), text.size());
    return 1;
  }
  return 0;
}

}  // namespace zelk::mcp
