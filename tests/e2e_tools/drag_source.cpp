// Drag source for end-to-end tests: a small undecorated window at a given screen position holding
// one button that drags the files named on the command line as a text/uri-list. The test moves the
// X pointer with xdotool from the button onto the program's window; the program then sees a real
// native file drop. It prints "ready X Y W H" (the button's screen rectangle) once it can be
// grabbed, "drag-end" when the drag is over, and quits then (or after a minute at the latest).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct DragSource {
  std::vector<std::string> uris;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                      gpointer user) {
  auto* source = static_cast<DragSource*>(user);
  std::vector<gchar*> list;
  for (auto& uri : source->uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag-end\n");
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean report_ready(gpointer user) {
  auto* button = static_cast<GtkWidget*>(user);
  GdkWindow* window = gtk_widget_get_window(button);
  GtkAllocation box;
  gtk_widget_get_allocation(button, &box);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  std::printf("ready %d %d %d %d\n", x + box.x, y + box.y, box.width, box.height);
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

void on_mapped(GtkWidget* button, GdkEvent*, gpointer) {
  // Give the X server a moment to settle the window before the test starts grabbing.
  g_timeout_add(200, report_ready, button);
}

gboolean give_up(gpointer) {
  std::fprintf(stderr, "drag source: no drag within the time limit\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s X,Y FILE...\n", argv[0]);
    return 2;
  }
  int at_x = 0;
  int at_y = 0;
  if (std::sscanf(argv[1], "%d,%d", &at_x, &at_y) != 2) {
    std::fprintf(stderr, "bad position: %s\n", argv[1]);
    return 2;
  }
  DragSource source;
  for (int i = 2; i < argc; ++i) {
    GError* error = nullptr;
    gchar* absolute = g_canonicalize_filename(argv[i], nullptr);
    gchar* uri = g_filename_to_uri(absolute, nullptr, &error);
    g_free(absolute);
    if (uri == nullptr) {
      std::fprintf(stderr, "bad path %s: %s\n", argv[i], error->message);
      g_error_free(error);
      return 2;
    }
    source.uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_move(GTK_WINDOW(window), at_x, at_y);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* button = gtk_button_new_with_label("drag");
  gtk_widget_set_size_request(button, 120, 60);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(on_drag_data_get), &source);
  g_signal_connect(button, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(button, "map-event", G_CALLBACK(on_mapped), nullptr);
  gtk_widget_add_events(button, GDK_STRUCTURE_MASK);
  gtk_container_add(GTK_CONTAINER(window), button);

  gtk_widget_show_all(window);
  g_timeout_add_seconds(60, give_up, nullptr);
  gtk_main();
  return EXIT_SUCCESS;
}
