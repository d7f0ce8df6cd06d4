// The page's command channel on WebKitGTK. Calls travel as POST requests on the ipc:// scheme
// (form in shell/channel/message.h, transport in channel_scheme.cpp); native events go to the
// page as a DOM event dispatched by a script the shell runs in the web view (channel_scripts).
#include "shell/gtk/channel.h"

#include <filesystem>

#include "shell/gtk/channel_main_thread.h"
#include "shell/gtk/channel_scheme.h"
#include "shell/gtk/channel_scripts.h"
#include "shell/gtk/channel_state.h"
#include "shell/gtk/dialog.h"
#include "shell/gtk/windows.h"
#include "shell/services/app_info_service.h"
#include "shell/services/path_ops.h"
#include "shell/services/path_service.h"

namespace orvandel::gtk {
namespace {

using nlohmann::json;

json position_of(const DropEvent& event) {
  return {{"x", event.position.x}, {"y", event.position.y}};
}

// Dropped paths join the file-system scope before the page is told of the drop.
void on_drop(ChannelState& state, const std::string& label, const DropEvent& event) {
  // Enter and drop carry the paths and position, over only the position, and leave nothing else.
  json payload;
  switch (event.kind) {
    case DropEvent::Kind::Enter:
      payload = {{"type", "enter"}, {"paths", event.paths}, {"position", position_of(event)}};
      break;
    case DropEvent::Kind::Over:
      payload = {{"type", "over"}, {"position", position_of(event)}};
      break;
    case DropEvent::Kind::Leave:
      payload = {{"type", "leave"}};
      break;
    case DropEvent::Kind::Drop:
      for (const auto& path : event.paths) {
        std::error_code error;
        // A path whose kind cannot be read counts as a file, since is_directory then yields false.
        // It is therefore granted alone, not with everything below it.
        state.scope->add_dropped(path, !std::filesystem::is_directory(path, error));
      }
      payload = {{"type", "drop"}, {"paths", event.paths}, {"position", position_of(event)}};
      break;
  }
  state.events->emit_to(label, kDragDropEvent, payload);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, ChannelState* state) {
  // A new document has none of the old one's listeners, and the old one's files are closed.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto change = state->views.renew_page(view);
  // When renew_page yields nothing, listeners and open files are left as they are.
  if (!change) return;
  state->events->forget(state->views.by_view(view)->label);
  // The fs service exists only when the fs extension was registered.
  if (state->fs) {
    state->fs->page_ended(change->ended);
    state->fs->page_started(change->started);
  }
}

}  // namespace

// One state for the whole process, created on first use and shared by every view.
ChannelState& channel_state() {
  static ChannelState state;
  return state;
}

Outcome<Done> install_channel_services(const ChannelHost& host) {
  ChannelState& state = channel_state();
  // A missing grant fails before any service is registered.
  if (!host.app.capability_grant) return fail("the application context has no capability grant");
  state.grant = host.app.capability_grant;
  auto fs_scope = state.grant->global_scopes.find("fs");
  // With no "fs" entry among the grant's global scopes, the scope starts with no patterns. It
  // reaches nothing until the user picks or drops.
  state.scope = std::make_shared<FsScope>(
      fs_scope == state.grant->global_scopes.end() ? ScopeRecord{} : fs_scope->second,
      home_folder());
  state.product_name = host.app.config.product_name;

  state.events =
      std::make_unique<EventHub>([&state](const std::string& webview, const json& detail) {
        on_main_thread([&state, webview, detail] {
          if (const ViewRecord* record = state.views.by_label(webview))
            deliver_event(record->view, detail);
        });
      });
  state.events->register_into(state.services);
  register_path_service(state.services);
  register_app_info_service(state.services, {host.app.config.product_name, host.app.config.version,
                                             host.app.config.identifier, host.app.config.version});
  // Extensions register in the order given. An unknown name fails the whole installation, leaving
  // the services registered before it in place.
  for (const Extension& extension : host.setup.extensions) {
    if (extension.name == "dialog") {
      register_dialog_service(state);
      state.dialog_service = true;
    } else if (extension.name == "fs") {
      state.fs = std::make_shared<FsService>(state.scope);
      state.fs->register_into(state.services);
    } else {
      return fail("unknown shell extension " + extension.name);
    }
  }
  state.app_handle = std::make_shared<GtkAppHandle>(host.web_context, state);
  register_window_queries(state);

  ChannelRouter::Dispatch dispatch = host.setup.command_handler;
  // Without a command handler, every command is reported as not handled (false).
  if (!dispatch) dispatch = [](CommandCall) { return false; };
  state.router = std::make_unique<ChannelRouter>(*state.grant, state.services, std::move(dispatch),
                                                 state.app_handle);
  // The scheme is registered last, once the router it feeds exists.
  register_channel_scheme(host.web_context, state);
  return Done{};
}

DropHandler install_channel(const ChannelHost&, WebKitUserContentManager* content_manager,
                            WebKitWebView* view, const std::string& window_label) {
  ChannelState& state = channel_state();
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
  // watch runs before the fs lookup below, which reads the view's record through state.views.
  state.app_handle->watch(window_label, window, view);
  if (state.fs) state.fs->page_started(state.views.by_view(view)->page);
  add_channel_scripts(content_manager, state.dialog_service);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &state);
  // The handler captures the label by value and the process-wide state by reference.
  return [&state, window_label](const DropEvent& event) { on_drop(state, window_label, event); };
}

}  // namespace orvandel::gtk
