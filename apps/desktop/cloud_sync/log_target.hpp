#pragma once

#include <string_view>

namespace zelk::desktop::cloud_sync {

// Every log event of the cloud sync carries this target.
inline constexpr std::string_view kLogTarget = "zelk.cloud_sync";
// Source module named in the tick's events.
inline constexpr std::string_view kEngineModule = "zelk_desktop::cloud_sync::engine";

}  // namespace zelk::desktop::cloud_sync
