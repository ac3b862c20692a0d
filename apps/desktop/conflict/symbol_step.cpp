/*
 * Counts a file's top-level names for the scorer and remembers the result per path. prefetch
 * computes many paths on worker threads, and count_names answers from those results or computes on
 * demand. compute does the file work without touching the shared map or the log. Failures never
 * reach the caller as errors: they count as zero names.
 */
#include "conflict/symbol_step.hpp"

#include "zelk/core/unique_fd.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "conflict/contained_path.hpp"
#include "conflict/scorer.hpp"
#include "tree_sitter_cache/symbols.hpp"
#include "zelk/core/log.hpp"

namespace zelk::desktop::conflict {
namespace {

namespace ts = tree_sitter_cache;

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

using Fd = core::UniqueFd;

}  // namespace

size_t SymbolStep::count_names(std::string_view path) {
  auto it = seen_.find(std::string(path));
  if (it == seen_.end()) it = seen_.emplace(std::string(path), compute(path)).first;
  const Outcome& o = it->second;
  // The message is stored with the outcome and logged on every call, so a file prefetched on a
  // worker is still reported, here on the caller's thread.
  if (!o.message.empty()) {
    core::log::debug(kScorerTarget, o.message, {{"path", o.joined}, {"error", o.error}});
  }
  return o.names;
}

void SymbolStep::prefetch(const std::vector<std::string>& paths) {
  std::vector<std::string> todo;
  for (const auto& p : paths) {
    if (!seen_.contains(p)) todo.push_back(p);
  }
  std::ranges::sort(todo);
  todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
  if (todo.empty()) return;

  // One slot per path, sized before the threads start, so each worker writes only the slots whose
  // index it drew from next.
  std::vector<Outcome> done(todo.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < todo.size(); i = next++) {
      // Nothing may leave a worker thread; a failed path is simply looked up again later.
      try {
        done[i] = compute(todo[i]);
      } catch (...) {
        done[i].message = "retry";
      }
    }
  };
  {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread takes a share too, so n counts it: 3 paths on 16 cores start 2 extra
    // threads. The jthreads join at the end of this block, before done is read.
    const size_t n = std::min({todo.size(), cores, size_t{8}});
    std::vector<std::jthread> workers;
    for (size_t w = 1; w < n; ++w) workers.emplace_back(work);
    work();
  }
  for (size_t i = 0; i < todo.size(); ++i) {
    if (done[i].message != "retry") seen_.emplace(std::move(todo[i]), std::move(done[i]));
  }
}

SymbolStep::Outcome SymbolStep::compute(std::string_view path) const {
  Outcome out;
  if (!root_) return out;
  out.joined = join_path(*root_, path);
  // Lexically outside the project: never opened.
  const auto file = contained_path(*root_, path);
  if (!file) return out;

  // Checked before opening, since opening something like a FIFO could block.
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  const auto language = ts::symbol_language_for_path(*file);
  if (!language) return out;

  auto unreadable = [&](int err) {
    out.message = "conflict scorer skipping unreadable file";
    out.error = os_error_text(err);
    return out;
  };
  Fd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return unreadable(errno);
  // Size first, so that an oversized file is never read into memory.
  struct stat fst {};
  if (::fstat(fd.get(), &fst) != 0) return unreadable(errno);
  if (static_cast<uint64_t>(fst.st_size) > ts::MAX_SOURCE_BYTES) {
    out.message = "conflict scorer skipping parse-error file";
    out.error = ts::SymbolExtractError::too_large(static_cast<size_t>(fst.st_size), ts::MAX_SOURCE_BYTES).message();
    return out;
  }
  std::string source;
  source.resize(static_cast<size_t>(fst.st_size));
  size_t have = 0;
  while (true) {
    // A full buffer must grow before the next read: a read of length zero returns 0 and would pass
    // for end of file. This also covers files that report size 0 but have content.
    if (have == source.size()) source.resize(source.size() + 4096);  // grew since fstat
    const ssize_t n = ::read(fd.get(), source.data() + have, source.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unreadable(errno);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have > ts::MAX_SOURCE_BYTES) break;
  }
  source.resize(have);

  auto names = ts::extract_top_level_symbols(source, *language);
  if (!names) {
    out.message = "conflict scorer skipping parse-error file";
    out.error = names.error().message();
    return out;
  }
  out.names = names->size();
  return out;
}

}  // namespace zelk::desktop::conflict
