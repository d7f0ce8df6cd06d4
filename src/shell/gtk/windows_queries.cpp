// The window and web view queries a page may make, answered from GTK. Sizes and positions are in
// logical pixels. The target is the caller's own window unless `label` names another.
#include <gtk/gtk.h>

#include <functional>

#include "commands/arguments.h"
#include "shell/gtk/windows.h"

namespace orvandel::gtk {
namespace {

using nlohmann::json;
using Query = std::function<json(const ViewRecord&)>;

// Shapes shared by the replies: sizes as {width, height} and points as {x, y}.
json size_of(int width, int height) { return {{"width", width}, {"height", height}}; }
json point(int x, int y) { return {{"x", x}, {"y", y}}; }

// An unrealized window has no GdkWindow; its state then reads as no flags, so every state_flag
// query answers false for it.
GdkWindowState state_of(const ViewRecord& record) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record.window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// A null monitor becomes JSON null, and a monitor without a model string gets a null name; the
// geometry is the monitor's rectangle within the display's layout.
json describe(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", point(area.x, area.y)},
          {"size", size_of(area.width, area.height)},
          {"scaleFactor", gdk_monitor_get_scale_factor(monitor)}};
}

// Falls back to the display's first monitor when none is marked primary.
GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

// All zero while the window is unrealized, so outer size and outer position then read 0x0 at (0,
// 0).
GdkRectangle frame_of(const ViewRecord& record) {
  GdkRectangle frame{};
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record.window)))
    gdk_window_get_frame_extents(gdk, &frame);
  return frame;
}

json state_flag(const ViewRecord& record, GdkWindowState flag) {
  return (state_of(record) & flag) != 0;
}

// Each query becomes a synchronous service that resolves its target before running. A `label` of
// the wrong type fails the call and an absent one targets the caller's own window. A label with no
// record fails with that label in the text, so the query never sees a missing window.
void add_query(ChannelState& state, const char* operation, Query query) {
  state.services.add_sync(operation, [&state, query = std::move(query)](const ServiceCall& call) {
    auto label = read_optional<std::string>(call.operation, call.args, "label");
    if (!label) return Reply::failure(label.error());
    const std::string target = label.value().value_or(call.caller.window_label);
    const ViewRecord* record = state.views.by_label(target);
    if (record == nullptr) return Reply::failure("no window labelled " + target);
    return Reply::of(query(*record));
  });
}

}  // namespace

void register_window_queries(ChannelState& state) {
  add_query(state, "window:title", [](const ViewRecord& r) {
    const char* title = gtk_window_get_title(r.window);
    return json(title ? title : "");
  });
  // Reports the prefer-dark-theme setting of the window's GtkSettings, not the colours actually
  // drawn: "dark" only when that preference is set.
  add_query(state, "window:theme", [](const ViewRecord& r) {
    gboolean dark = FALSE;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(r.window)), "gtk-application-prefer-dark-theme",
                 &dark, nullptr);
    return json(dark ? "dark" : "light");
  });
  add_query(state, "window:scale-factor", [](const ViewRecord& r) {
    return json(gtk_widget_get_scale_factor(GTK_WIDGET(r.window)));
  });
  // The size from gtk_window_get_size, which leaves out the frame extents that window:outer-size
  // reports.
  add_query(state, "window:inner-size", [](const ViewRecord& r) {
    int width = 0, height = 0;
    gtk_window_get_size(r.window, &width, &height);
    return size_of(width, height);
  });
  add_query(state, "window:outer-size", [](const ViewRecord& r) {
    GdkRectangle frame = frame_of(r);
    return size_of(frame.width, frame.height);
  });
  // Screen origin of the window's GdkWindow; stays (0, 0) before the window is realized.
  add_query(state, "window:inner-position", [](const ViewRecord& r) {
    int x = 0, y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(r.window)))
      gdk_window_get_origin(gdk, &x, &y);
    return point(x, y);
  });
  add_query(state, "window:outer-position", [](const ViewRecord& r) {
    GdkRectangle frame = frame_of(r);
    return point(frame.x, frame.y);
  });
  // The default seat's pointer position on the screen; (0, 0) when the display has no seat or the
  // seat no pointer.
  add_query(state, "window:cursor-position", [](const ViewRecord& r) {
    int x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(r.window)));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
      gdk_device_get_position(pointer, nullptr, &x, &y);
    return point(x, y);
  });
  // Null when the window is unrealized, since GDK then has no window to place on a monitor.
  add_query(state, "window:current-monitor", [](const ViewRecord& r) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(r.window));
    return gdk ? describe(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk))
               : json(nullptr);
  });
  // This and the other display-wide queries ignore the record, yet still fail when the target
  // label names no window.
  add_query(state, "window:primary-monitor",
            [](const ViewRecord&) { return describe(primary_monitor()); });
  add_query(state, "window:available-monitors", [](const ViewRecord&) {
    GdkDisplay* display = gdk_display_get_default();
    json all = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      all.push_back(describe(gdk_display_get_monitor(display, i)));
    return all;
  });
  // Lists every label in the view table, popups included, since build_on_main_thread records them
  // through watch(); webview:list answers the same.
  add_query(state, "window:list",
            [&state](const ViewRecord&) { return json(state.views.labels()); });
  // Flags read from the GdkWindow state reflect what the window system last reported, not a
  // request still on its way.
  add_query(state, "window:is-always-on-top",
            [](const ViewRecord& r) { return state_flag(r, GDK_WINDOW_STATE_ABOVE); });
  add_query(state, "window:is-closable",
            [](const ViewRecord& r) { return json(bool(gtk_window_get_deletable(r.window))); });
  add_query(state, "window:is-decorated",
            [](const ViewRecord& r) { return json(bool(gtk_window_get_decorated(r.window))); });
  add_query(state, "window:is-enabled", [](const ViewRecord& r) {
    return json(bool(gtk_widget_is_sensitive(GTK_WIDGET(r.window))));
  });
  add_query(state, "window:is-focused",
            [](const ViewRecord& r) { return json(bool(gtk_window_is_active(r.window))); });
  add_query(state, "window:is-fullscreen",
            [](const ViewRecord& r) { return state_flag(r, GDK_WINDOW_STATE_FULLSCREEN); });
  add_query(state, "window:is-maximized",
            [](const ViewRecord& r) { return json(bool(gtk_window_is_maximized(r.window))); });
  add_query(state, "window:is-minimized",
            [](const ViewRecord& r) { return state_flag(r, GDK_WINDOW_STATE_ICONIFIED); });
  add_query(state, "window:is-resizable",
            [](const ViewRecord& r) { return json(bool(gtk_window_get_resizable(r.window))); });
  add_query(state, "window:is-visible", [](const ViewRecord& r) {
    return json(bool(gtk_widget_get_visible(GTK_WIDGET(r.window))));
  });
  // The drag regions' double click: GTK3 keeps no per-window maximizable flag beyond resizable.
  add_query(state, "window:drag-region-maximize-toggle", [](const ViewRecord& r) {
    // A window that cannot be resized is left as it is; either way the call answers null.
    if (!gtk_window_get_resizable(r.window)) return json(nullptr);
    if (gtk_window_is_maximized(r.window))
      gtk_window_unmaximize(r.window);
    else
      gtk_window_maximize(r.window);
    return json(nullptr);
  });

  add_query(state, "webview:list",
            [&state](const ViewRecord&) { return json(state.views.labels()); });
  // The view's allocation within its window, as of the last layout.
  add_query(state, "webview:position", [](const ViewRecord& r) {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(r.view), &area);
    return point(area.x, area.y);
  });
  add_query(state, "webview:size", [](const ViewRecord& r) {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(r.view), &area);
    return size_of(area.width, area.height);
  });

  // window:monitor-at-point takes a point instead of a window.
  state.services.add_sync("window:monitor-at-point", [](const ServiceCall& call) {
    // Both coordinates are required integers, and the first missing or mistyped one fails the
    // call; GDK picks a nearby monitor when the point lies on none.
    auto x = read_required<int>(call.operation, call.args, "x");
    if (!x) return Reply::failure(x.error());
    auto y = read_required<int>(call.operation, call.args, "y");
    if (!y) return Reply::failure(y.error());
    return Reply::of(describe(
        gdk_display_get_monitor_at_point(gdk_display_get_default(), x.value(), y.value())));
  });
}

}  // namespace orvandel::gtk
