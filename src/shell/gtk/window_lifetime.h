#pragma once
// The event loop runs while any of the shell's windows is open.
#include <gtk/gtk.h>

namespace orvandel::gtk {

// Counts the window as open until it is destroyed; when the last counted window goes, the event
// loop ends (and with it the process). Every toplevel window the shell creates is counted.
void keep_loop_alive_while_open(GtkWidget* window);

}  // namespace orvandel::gtk
