/*
 * In the automation build, allows WebDriver sessions on the web context. When one starts, it tells
 * the session the package name and version and answers its requests for a web view with the
 * shell's main view. A view's close request destroys its top-level window. Otherwise both entry
 * points do nothing.
 */
#include "shell/gtk/automation.h"

namespace orvandel::gtk {

#ifdef ORVANDEL_AUTOMATION
namespace {

struct Automation {
  PackageInfo package;
  std::function<WebKitWebView*()> main_view;
};

// Each create-web-view request from a session is answered with whatever main_view returns at that
// moment.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, Automation* automation) {
  return automation->main_view();
}

void on_started(WebKitWebContext*, WebKitAutomationSession* session, Automation* automation) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  const PackageInfo& package = automation->package;
  webkit_application_info_set_name(info, package.name.c_str());
  webkit_application_info_set_version(info, package.version.major, package.version.minor,
                                      package.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), automation);
}

void on_close(WebKitWebView* view, gpointer) {
  // Destroying the top-level, not the view, closes the whole window that holds it.
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

}  // namespace

void allow_automation(WebKitWebContext* context, const PackageInfo& package,
                      std::function<WebKitWebView*()> main_view) {
  // Lives as long as the web context, which lives until the process ends.
  auto* automation = new Automation{package, std::move(main_view)};
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_started), automation);
}

void close_window_on_request(WebKitWebView* view) {
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
}

#else

void allow_automation(WebKitWebContext*, const PackageInfo&, std::function<WebKitWebView*()>) {}
void close_window_on_request(WebKitWebView*) {}

#endif

}  // namespace orvandel::gtk
