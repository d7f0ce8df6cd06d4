/*
 * Implements the command-facing window handle on GTK, touching the shared ChannelState only on the
 * main thread. Queries and builds hop there and wait, hook registration hops there without
 * waiting, and closes are queued as idle callbacks. Windows enter the view table through watch(),
 * whose handlers raise CloseRequested on a delete request and, on destroy, release the page's
 * files, its event listeners and its hooks after raising Destroyed.
 */
#include "shell/gtk/windows.h"

#include <cmath>

#include "shell/gtk/channel_main_thread.h"
#include "shell/gtk/window_lifetime.h"

namespace orvandel::gtk {
namespace {

// Shared by one window's delete-event and destroy handlers; it is freed only when the destroy
// handler's closure is released.
struct Watched {
  GtkAppHandle* handle;
  std::string label;
};

// Every navigation of a popup, the first included, asks the hook; new-window requests too.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // Other decision types, such as responses, return FALSE so WebKit's default handling applies to
  // them.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto& hook = *static_cast<NavigationHook*>(data);
  // A null URI reaches the hook as an empty string. When the hook allows, FALSE lets the default
  // policy go ahead; otherwise the request is ignored and TRUE stops further handling.
  if (hook(uri ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Rounds half away from zero, so a logical 799.5 becomes 800 and 799.4 becomes 799.
gint pixels(double logical) { return static_cast<gint>(std::lround(logical)); }

}  // namespace

bool GtkAppHandle::has_window(const std::string& label) {
  return on_main_thread_and_wait<bool>([&] { return state_.views.by_label(label) != nullptr; });
}

void GtkAppHandle::request_close(const std::string& label) {
  // Always queued, even from the main thread: the caller may be inside a callback of that window.
  auto* boxed = new std::pair<GtkAppHandle*, std::string>(this, label);
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) {
        // The label is looked up only when the idle callback runs, so a window already gone by
        // then is skipped. gtk_window_close goes through delete-event, so CloseRequested hooks
        // fire as they would for a user's close.
        auto& [self, name] = *static_cast<std::pair<GtkAppHandle*, std::string>*>(data);
        if (const ViewRecord* record = self->state_.views.by_label(name))
          gtk_window_close(record->window);
        return G_SOURCE_REMOVE;
      },
      boxed,
      [](gpointer data) { delete static_cast<std::pair<GtkAppHandle*, std::string>*>(data); });
}

std::optional<std::string> GtkAppHandle::build_window(const WindowSpec& spec,
                                                      NavigationHook on_navigation) {
  return on_main_thread_and_wait<std::optional<std::string>>(
      [&] { return build_on_main_thread(spec, std::move(on_navigation)); });
}

std::optional<std::string> GtkAppHandle::build_on_main_thread(const WindowSpec& spec,
                                                              NavigationHook on_navigation) {
  // A non-empty optional carries the error text; nullopt means the window was built.
  if (state_.views.by_label(spec.label))
    return "a window labelled " + spec.label + " already exists";
  // A popup shows remote pages only: no channel scripts, and its label is in no grant entry.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
  // The hook moves to the heap and is freed by the closure's destroy notifier once the handler
  // goes away.
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy),
      new NavigationHook(std::move(on_navigation)),
      [](gpointer data, GClosure*) { delete static_cast<NavigationHook*>(data); },
      GConnectFlags(0));
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, pixels(spec.width), pixels(spec.height));
  gtk_window_set_resizable(window, spec.resizable);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Counted and watched before it is shown and loaded, so the loop stays alive for it and label
  // look-ups find it from its first navigation on.
  keep_loop_alive_while_open(GTK_WIDGET(window));
  watch(spec.label, window, view);
  gtk_widget_show_all(GTK_WIDGET(window));
  webkit_web_view_load_uri(view, spec.url.c_str());
  return std::nullopt;
}

void GtkAppHandle::on_window_event(const std::string& label, WindowEventHook hook) {
  on_main_thread([this, label, hook = std::move(hook)] { hooks_[label].push_back(hook); });
}

void GtkAppHandle::emit(const std::string& label, WindowEvent event) {
  auto found = hooks_.find(label);
  if (found == hooks_.end()) return;
  auto hooks = found->second;  // a hook may add hooks
  for (const auto& hook : hooks) hook(event);
}

void GtkAppHandle::watch(const std::string& label, GtkWindow* window, WebKitWebView* view) {
  state_.views.add(label, window, view);
  auto* watched = new Watched{this, label};
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Watched* w) {
                     w->handle->emit(w->label, WindowEvent::CloseRequested);
                     return FALSE;
                   }),
                   watched);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget* widget, Watched* w) {
        GtkAppHandle& self = *w->handle;
        const ViewRecord* record = self.state_.views.by_label(w->label);
        // Acts only while the label's record still belongs to this widget, so a record naming
        // another window under that label is left alone.
        if (record == nullptr || GTK_WIDGET(record->window) != widget) return;
        if (self.state_.fs) self.state_.fs->page_ended(record->page);
        self.state_.views.remove(record->view);
        if (self.state_.events) self.state_.events->forget(w->label);
        // Destroyed is raised before the label's hooks are erased, so they receive it; erasing
        // them means a later window under the same label starts with no hooks.
        self.emit(w->label, WindowEvent::Destroyed);
        self.hooks_.erase(w->label);
      }),
      watched, [](gpointer data, GClosure*) { delete static_cast<Watched*>(data); },
      GConnectFlags(0));
}

}  // namespace orvandel::gtk
