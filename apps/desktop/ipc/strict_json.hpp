#pragma once

// The strict reader lives in zelk_core so that the shell's plugins decode their arguments
// with the same rules; the desktop keeps its names.
#include "zelk/core/strict_json.hpp"

namespace zelk::desktop {
using core::json_pointer_step;
using core::parse_strict_json;
using core::StrictJson;
}  // namespace zelk::desktop
