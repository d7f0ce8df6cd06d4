/*
 * Counts the open toplevel windows and ends the GTK main loop when the last counted one is
 * destroyed.
 */
#include "shell/gtk/window_lifetime.h"

namespace orvandel::gtk {
namespace {

int g_open_windows = 0;  // main thread only

void on_destroy(GtkWidget*, gpointer) {
  if (--g_open_windows == 0) gtk_main_quit();
}

}  // namespace

void keep_loop_alive_while_open(GtkWidget* window) {
  ++g_open_windows;
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
}

}  // namespace orvandel::gtk
