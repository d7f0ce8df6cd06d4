#include "shell/gtk/web_window.h"

#include <cmath>

#include "shell/gtk/automation.h"

namespace orvandel::gtk {
namespace {

gint pixels(double logical) { return static_cast<gint>(std::lround(logical)); }

void apply_size_limits(GtkWindow* window, const WindowConfig& config) {
  GdkGeometry limits{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    limits.min_width = pixels(config.min_width.value_or(0));
    limits.min_height = pixels(config.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    limits.max_width = pixels(config.max_width.value_or(G_MAXINT16));
    limits.max_height = pixels(config.max_height.value_or(G_MAXINT16));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, GdkWindowHints(hints));
}

// Title-bar buttons that are switched off; the window manager honours them where it can.
void on_realize(GtkWidget* widget, const WindowConfig* config) {
  int off = 0;
  if (!config->maximizable) off |= GDK_FUNC_MAXIMIZE;
  if (!config->minimizable) off |= GDK_FUNC_MINIMIZE;
  if (off != 0)
    gdk_window_set_functions(gtk_widget_get_window(widget), GdkWMFunction(GDK_FUNC_ALL | off));
}

}  // namespace

void set_default_window_icon(const WindowIcon& icon) {
  if (icon.rgba.empty()) return;
  // GdkPixbuf reads the compiled-in bytes in place; they live as long as the process.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

WebWindow create_web_window(const WindowConfig& config, WebKitWebContext* context) {
  WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !config.javascript_disabled);
  if (config.devtools) webkit_settings_set_enable_developer_extras(settings, *config.devtools);
  // The page encodes images on canvases in workers. Where GL runs in software (llvmpipe, as on
  // our machines) the accelerated 2D canvas is no faster, and much slower when the cores are busy;
  // it stalls the page longer and holds far more memory, so it stays off.
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content_manager, "settings",
                                            settings, "is-controlled-by-automation",
                                            kAutomationBuild ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content_manager);  // the view holds it

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, pixels(config.width), pixels(config.height));
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_accept_focus(window, config.focus);
  gtk_window_set_focus_on_map(window, config.focus);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  // Not centred: the window manager places a new window as it places any other.
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (config.x && config.y) gtk_window_move(window, pixels(*config.x), pixels(*config.y));
  apply_size_limits(window, config);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), const_cast<WindowConfig*>(&config));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  return {window, view, content_manager};
}

void present_web_window(const WebWindow& web, const WindowConfig& config) {
  if (config.maximized) gtk_window_maximize(web.window);
  if (config.fullscreen) gtk_window_fullscreen(web.window);
  if (!config.visible) {
    gtk_widget_show(GTK_WIDGET(web.view));
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(web.window));
  if (config.focus) {
    gtk_window_present(web.window);
    gtk_widget_grab_focus(GTK_WIDGET(web.view));
  }
}

}  // namespace orvandel::gtk
