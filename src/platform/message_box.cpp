/*
 * Runs a GTK message dialog in a nested loop until the user answers it.
 */
#include "platform/message_box.h"

#include <gtk/gtk.h>

namespace platform {

bool message_box(const std::string& text, const std::string& caption, BoxIcon icon) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // The text goes through "%s", so a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL,
                                             icon == BoxIcon::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The pending events are handled afterwards so that the box really leaves the screen.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace platform
