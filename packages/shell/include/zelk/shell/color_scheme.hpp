#pragma once

namespace zelk::shell {

enum class ColorScheme { system, light, dark };

// Which variant of the GTK theme the program's own GTK parts draw with: the open list of a
// page's <select> and the file dialogs, which no page style reaches. `system` follows the
// desktop again. Callable from any thread; takes effect on the main thread.
void set_color_scheme(ColorScheme scheme);

}  // namespace zelk::shell
