#pragma once
// What the channel puts into pages: start-up scripts, and native events pushed to a page.
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

namespace orvandel::gtk {

// The shell's mark on the page's global object, and with the dialog service its replacements of
// alert and confirm. Both run at document start.
void add_channel_scripts(WebKitUserContentManager* content_manager, bool dialog_service);

// Dispatches the DOM event the page's bindings listen to; `detail` is {event, payload}.
void deliver_event(WebKitWebView* view, const nlohmann::json& detail);

}  // namespace orvandel::gtk
