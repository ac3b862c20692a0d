#pragma once

#include <string>
#include <string_view>

namespace zelk::desktop {

// PATH with {home}/.cargo/bin and then {home}/.local/bin in front, each only when
// it is not already an entry. An empty home leaves PATH unchanged.
std::string extended_path(std::string_view path, std::string_view home);

// Applies extended_path to this process's PATH (HOME, or the password database's
// home when HOME is unset or empty).
void extend_path_at_startup();

}  // namespace zelk::desktop
