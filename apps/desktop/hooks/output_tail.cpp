#include "hooks/output_tail.hpp"

#include "zelk/core/utf8.hpp"

namespace zelk::desktop::hooks {

std::string hook_output_tail(std::string_view bytes) { return core::utf8::lossy_tail(bytes, kTailChars); }

}  // namespace zelk::desktop::hooks
