#pragma once
// Native file drops on a web view: the shell takes drags of files from other programs, so the
// page never gets web drop events for them, and reports them as platform-neutral events.
#include <webkit2/webkit2.h>

#include "shell/channel/drop_event.h"

namespace orvandel::gtk {

// The handler lives as long as the view. Drags that start inside our own views (text, links)
// are left to the web view.
void take_file_drops(WebKitWebView* view, DropHandler handler);

}  // namespace orvandel::gtk
