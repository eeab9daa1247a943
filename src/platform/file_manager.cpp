/*
 * Makes the path absolute, then sends a folder straight to open_path and anything else to
 * show_items, whose false result opens the parent folder instead. Bus errors are freed and
 * dropped, so the caller hears of a failed launch from open_path.
 */
#include "platform/file_manager.h"

#include "platform/launch.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

namespace platform {

namespace {

constexpr int SHOW_ITEMS_TIMEOUT_MS = 3000;

bool show_items(const std::filesystem::path& file) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  std::unique_ptr<GFile, decltype(&g_object_unref)> gfile(g_file_new_for_path(file.c_str()), &g_object_unref);
  std::unique_ptr<char, decltype(&g_free)> uri(g_file_get_uri(gfile.get()), &g_free);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.get());
  // The "as" in the format consumes the builder, so uris is not cleared here, and the call takes
  // over the floating variant.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    if (err) g_error_free(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

void show_in_file_manager(const std::filesystem::path& path) {
  std::filesystem::path abs = std::filesystem::absolute(path).lexically_normal();
  // With ec a missing path counts as no folder instead of throwing.
  std::error_code ec;
  if (std::filesystem::is_directory(abs, ec)) {
    open_path(abs);
    return;
  }
  if (show_items(abs)) return;
  open_path(abs.parent_path());
}

}  // namespace platform
