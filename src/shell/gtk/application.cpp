// The WebKitGTK backend of the shell: one web context for the process, the application's own
// scheme, and the configured windows opened once the event loop runs. Linux has no application
// menu in the macOS sense, so the shell adds none.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/fatal_error.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/channel.h"
#include "shell/gtk/data_dir.h"
#include "shell/gtk/drop.h"
#include "shell/gtk/web_process_environment.h"
#include "shell/gtk/web_window.h"
#include "shell/gtk/window_lifetime.h"
#include "shell/shell.h"

namespace orvandel::gtk {
namespace {

// Keeps website data under the prepared data directory and the cache in its cache subfolder. The
// context holds its own reference to the data manager, so the local one is released right away.
WebKitWebContext* create_web_context(const std::string& data_dir) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory",
      (data_dir + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The web process runs in its own sandbox: window wechat-login shows remote pages.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  return context;
}

class GtkShell final : public Application {
 public:
  GtkShell(ShellSetup setup, ApplicationContext context, WebKitWebContext* web_context)
      : setup_(std::move(setup)), context_(std::move(context)), web_context_(web_context) {}

  // Runs once after construction and before run. The icon, asset scheme and automation hook are
  // set up before the channel services, whose first error fails the whole build.
  Outcome<Done> initialise() {
    set_default_window_icon(context_.default_window_icon);
    register_asset_scheme(web_context_, *context_.assets);
    allow_automation(web_context_, context_.package_info, [this] { return main_view(); });
    return install_channel_services(host());
  }

  // Never returns. The windows open from an idle callback, so only after gtk_main has started the
  // loop. When the loop ends the handler sees Exit, output streams are flushed and the process
  // exits.
  [[noreturn]] void run(RunEventHandler handler) override {
    handler_ = std::move(handler);
    g_idle_add(
        [](gpointer self) {
          static_cast<GtkShell*>(self)->on_ready();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    if (handler_) handler_(RunEvent::Exit);
    std::fflush(nullptr);
    std::exit(EXIT_SUCCESS);
  }

 private:
  ChannelHost host() { return {web_context_, setup_, context_}; }

  void on_ready() {
    open_configured_windows();
    if (handler_) handler_(RunEvent::Ready);
  }

  // Once: the windows the configuration creates at start-up.
  void open_configured_windows() {
    // The flag makes the call idempotent, since main_view may open the windows earlier than
    // on_ready does.
    if (configured_windows_opened_) return;
    configured_windows_opened_ = true;
    for (const WindowConfig& config : context_.config.windows)
      if (config.create) open_window(config);
  }

  void open_window(const WindowConfig& config) {
    // A configured page missing from the asset table is reported through fatal_error before any
    // window is made.
    if (!context_.assets->find("/" + config.url))
      fatal_error("window " + config.label + ": no page " + config.url + " in the asset table");
    WebWindow web = create_web_window(config, web_context_);
    windows_.emplace(config.label, web);
    keep_loop_alive_while_open(GTK_WIDGET(web.window));
    // The destroy handler erases the window from windows_, so main_view never returns a view of a
    // destroyed window.
    g_signal_connect(web.window, "destroy", G_CALLBACK(forget_window), this);
    // The channel is installed before the first load so the page's scripts are present. The drop
    // handler is used only when the window enables drag and drop.
    DropHandler on_drop = install_channel(host(), web.content_manager, web.view, config.label);
    if (config.drag_drop_enabled) take_file_drops(web.view, std::move(on_drop));
    close_window_on_request(web.view);
    present_web_window(web, config);
    const std::string uri = std::string(kAppOrigin) + "/" + config.url;
    webkit_web_view_load_uri(web.view, uri.c_str());
  }

  static void forget_window(GtkWidget* window, GtkShell* self) {
    std::erase_if(self->windows_,
                  [&](const auto& entry) { return GTK_WIDGET(entry.second.window) == window; });
  }

  // Automation sessions drive the window labelled "main"; the result is nullptr when no such
  // window is open.
  WebKitWebView* main_view() {
    open_configured_windows();  // a session may start before the loop is ready
    auto it = windows_.find("main");
    return it == windows_.end() ? nullptr : it->second.view;
  }

  ShellSetup setup_;
  ApplicationContext context_;
  WebKitWebContext* web_context_;
  RunEventHandler handler_;
  std::map<std::string, WebWindow> windows_;  // open windows by label
  bool configured_windows_opened_ = false;
};

}  // namespace
}  // namespace orvandel::gtk

namespace orvandel {

BuiltApplication build_platform_application(ShellSetup setup, ApplicationContext context) {
  gtk::prepare_web_process_environment();  // before GTK starts threads that read it
  // Without a display nothing can be shown, so the build fails before any directory or context is
  // made.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display for GTK");
  Outcome<std::string> data_dir = gtk::prepare_data_dir(context.config.identifier);
  if (!data_dir) return fail(data_dir.error());
  auto shell = std::make_unique<gtk::GtkShell>(std::move(setup), std::move(context),
                                               gtk::create_web_context(data_dir.value()));
  // initialise's error is returned in place of the application, so the caller never gets a
  // half-set-up shell.
  if (Outcome<Done> ready = shell->initialise(); !ready) return fail(ready.error());
  return std::unique_ptr<Application>(std::move(shell));
}

}  // namespace orvandel
