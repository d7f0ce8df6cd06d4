#pragma once
// A toplevel window holding one web view, made from a window record of the configuration.
#include <webkit2/webkit2.h>

#include "app/app_config.h"
#include "app/window_icon.h"

namespace orvandel::gtk {

struct WebWindow {
  GtkWindow* window;
  WebKitWebView* view;
  WebKitUserContentManager* content_manager;
};

// Sets the icon every window of the process shows unless it has its own.
void set_default_window_icon(const WindowIcon& icon);

// Creates the window and its view (not yet shown, nothing loaded yet).
WebWindow create_web_window(const WindowConfig& config, WebKitWebContext* context);

// Shows the window as configured.
void present_web_window(const WebWindow& window, const WindowConfig& config);

}  // namespace orvandel::gtk
