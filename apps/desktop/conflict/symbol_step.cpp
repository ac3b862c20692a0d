#include "conflict/symbol_step.hpp"

#include "zelk/core/unique_fd.hpp"

#include <cerrno>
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
  if (!o.message.empty()) {
    core::log::debug(kScorerTarget, o.message, {{"path", o.joined}, {"error", o.error}});
  }
  return o.names;
}

SymbolStep::Outcome SymbolStep::compute(std::string_view path) const {
  Outcome out;
  if (!root_) return out;
  out.joined = join_path(*root_, path);
  // Lexically outside the project: never opened.
  const auto file = contained_path(*root_, path);
  if (!file) return out;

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
