/*
 * Builds what a spawned child starts with: a filtered copy of this process's environment, and
 * attributes for its signals and grouping. ChildEnv owns the entries as strings, and envp()
 * derives the pointer array from them on request. ChildSpawnAttr does its work in the constructor,
 * so ok() is final from then on.
 */
#include "platform/child_env.hpp"

#include <csignal>

#include <algorithm>

extern char** environ;

namespace zelk::desktop::platform {
namespace {

std::string_view name_of(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool withheld(std::string_view name) {
  return std::ranges::find(kWithheldFromChildren, name) != std::end(kWithheldFromChildren);
}

}  // namespace

ChildEnv::ChildEnv() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!withheld(name_of(entry))) entries_.emplace_back(entry);
  }
}

// Removing first keeps one entry per name. `value` must not be a view from get() on the same name,
// since unset() destroys that string.
void ChildEnv::set(std::string_view name, std::string_view value) {
  unset(name);
  std::string entry(name);
  entry += '=';
  entry += value;
  entries_.push_back(std::move(entry));
}

void ChildEnv::unset(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return name_of(e) == name; });
}

std::optional<std::string_view> ChildEnv::get(std::string_view name) const {
  for (const auto& e : entries_) {
    // The extra 1 skips the `=`: for `A=x` the offset is 2. The min() keeps an entry without `=`
    // from making substr() throw.
    if (name_of(e) == name) return std::string_view(e).substr(std::min(e.size(), name.size() + 1));
  }
  return std::nullopt;
}

char* const* ChildEnv::envp() {
  // Rebuilt on each call, since adding or erasing entries can move the strings.
  ptrs_.clear();
  for (auto& e : entries_) ptrs_.push_back(e.data());
  ptrs_.push_back(nullptr);
  return ptrs_.data();
}

std::vector<std::string> child_environment() { return ChildEnv().entries(); }

ChildSpawnAttr::ChildSpawnAttr(Session session) {
  inited_ = posix_spawnattr_init(&attr_) == 0;
  if (!inited_) return;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
  bool ok = posix_spawnattr_setsigmask(&attr_, &none) == 0;
  ok = ok && posix_spawnattr_setsigdefault(&attr_, &defaults) == 0;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (session == Session::OwnGroup) {
    // Group 0 makes the child's own pid its group id.
    ok = ok && posix_spawnattr_setpgroup(&attr_, 0) == 0;
    flags |= POSIX_SPAWN_SETPGROUP;
  } else if (session == Session::Own) {
    flags |= POSIX_SPAWN_SETSID;
  }
  ok_ = ok && posix_spawnattr_setflags(&attr_, flags) == 0;
}

ChildSpawnAttr::~ChildSpawnAttr() {
  if (inited_) posix_spawnattr_destroy(&attr_);
}

}  // namespace zelk::desktop::platform
