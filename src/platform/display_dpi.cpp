/*
 * Finds the DPI through GTK, going from the desktop's font setting to a monitor's scale factor to
 * plain 96.
 */
#include "platform/display_dpi.h"

#include <gtk/gtk.h>

namespace platform {

double display_dpi() {
  if (!gtk_init_check(nullptr, nullptr)) return 96;
  gint xft_dpi = -1;  // 1024 times the DPI; -1 when nobody set it
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-xft-dpi", &xft_dpi, nullptr);
  // A stored 147456 gives 144; zero or the unset -1 goes on to the monitor.
  if (xft_dpi > 0) return xft_dpi / 1024.0;
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may name no primary monitor, so the first one stands in.
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return 96.0 * (monitor ? gdk_monitor_get_scale_factor(monitor) : 1);
}

}  // namespace platform
