/*
 * Builds the environment for child processes: a copy of this process's variables without the
 * withheld names, open to changes before it is laid out as the pointer array a spawn call takes.
 */
#include "byok/child_env.hpp"

#include <algorithm>

extern char** environ;

namespace zelk::desktop::byok {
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

void ChildEnv::set(std::string_view name, std::string_view value) {
  // Removing first keeps one entry per name, so a second set replaces the first.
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
    // An entry without '=' is all name: for "ABC" the value would start at 4, past its size of 3,
    // and the minimum turns that into an empty value instead of a throw.
    if (name_of(e) == name) return std::string_view(e).substr(std::min(e.size(), name.size() + 1));
  }
  return std::nullopt;
}

// The pointers lead into entries_, so the array holds only until the next set, unset or envp call.
char* const* ChildEnv::envp() {
  ptrs_.clear();
  for (auto& e : entries_) ptrs_.push_back(e.data());
  ptrs_.push_back(nullptr);
  return ptrs_.data();
}

std::vector<std::string> child_environment() { return ChildEnv().entries(); }

}  // namespace zelk::desktop::byok
