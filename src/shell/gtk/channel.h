#pragma once
// The page's command channel and the shell services behind it, on WebKitGTK.
#include <webkit2/webkit2.h>

#include <string>

#include "common/outcome.h"
#include "shell/channel/drop_event.h"
#include "shell/shell.h"

namespace orvandel::gtk {

// What the backend hands the channel; it outlives every window.
struct ChannelHost {
  WebKitWebContext* web_context;
  const ShellSetup& setup;
  const ApplicationContext& app;
};

// Once, before any page loads: the channel's own schemes and the registered extensions, in their
// order. The first error stops the build of the application.
Outcome<Done> install_channel_services(const ChannelHost& host);

// For every web view the shell creates, before its first navigation. Returns the handler that
// receives the view's native file drops (empty: drops are taken and dropped).
DropHandler install_channel(const ChannelHost& host, WebKitUserContentManager* content_manager,
                            WebKitWebView* view, const std::string& window_label);

}  // namespace orvandel::gtk
