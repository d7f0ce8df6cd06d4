// The web engine's own cost of a refused call: a bare WebKitGTK window whose ipc:// handler
// answers every POST with a refusal at once and never touches its body. Whatever the UI process
// spends on such a call is what the engine spends handing the body over, before any handler of
// ours runs; refused_body_bench.mjs holds the program's own cost against it.
//   usage: refuse_floor URL      (prints "ready" once URL has loaded, "refused" per refusal)
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

void refuse(WebKitURISchemeRequest* request, gpointer) {
  static const char kRefusal[] = "\"refused\"";
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kRefusal, sizeof kRefusal - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kRefusal - 1);
  webkit_uri_scheme_response_set_status(response, 400, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  std::printf("refused\n");
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("ready\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: refuse_floor URL\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "ipc", refuse, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
