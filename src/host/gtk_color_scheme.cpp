// The window's own parts (title bar, file dialogs) follow the light or dark choice the
// desktop publishes through its settings portal, and WebKit passes GTK's choice on to the
// page as prefers-color-scheme. Without a portal, or when it says "no preference", GTK's
// own settings (the theme, GTK_THEME) decide as before.
#include "host/gtk_backend.h"

namespace host::gtk {

namespace {

constexpr const char* PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
constexpr const char* APPEARANCE = "org.freedesktop.appearance";
constexpr const char* COLOR_SCHEME = "color-scheme";
// A portal that does not answer at once must not hold up the window.
constexpr int PORTAL_WAIT_MS = 500;
constexpr guint32 PREFER_DARK = 1;
constexpr guint32 PREFER_LIGHT = 2;

void apply(GVariant* value) {
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  const guint32 scheme = g_variant_get_uint32(value);
  if (scheme != PREFER_DARK && scheme != PREFER_LIGHT) return;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", scheme == PREFER_DARK, nullptr);
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                        gpointer) {
  const gchar* area = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &area, &key, &value);
  if (g_str_equal(area, APPEARANCE) && g_str_equal(key, COLOR_SCHEME)) apply(value);
  g_variant_unref(value);
}

}  // namespace

void follow_desktop_color_scheme() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* reply = g_dbus_connection_call_sync(bus, PORTAL, PORTAL_PATH, SETTINGS, "ReadOne",
                                                g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, PORTAL_WAIT_MS, nullptr, nullptr);
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    apply(value);
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  // A change on the desktop while the program runs is followed too; the subscription and
  // the bus connection last as long as the program.
  g_dbus_connection_signal_subscribe(bus, PORTAL, SETTINGS, "SettingChanged", PORTAL_PATH, APPEARANCE,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, nullptr, nullptr);
}

}  // namespace host::gtk
