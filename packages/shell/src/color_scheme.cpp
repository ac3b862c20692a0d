#include "zelk/shell/color_scheme.hpp"

#include "main_thread.hpp"

#include <gtk/gtk.h>

namespace zelk::shell {

void set_color_scheme(ColorScheme scheme) {
  detail::post_to_main([scheme] {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;  // no display
    constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
    if (scheme == ColorScheme::system) {
      // Drops our own value, so the desktop's setting (and its changes) apply again.
      gtk_settings_reset_property(settings, kPreferDark);
    } else {
      g_object_set(settings, kPreferDark, scheme == ColorScheme::dark ? TRUE : FALSE, nullptr);
    }
  });
}

}  // namespace zelk::shell
