#pragma once
// The channel's transport: page calls arrive as POST requests on the ipc:// scheme.
#include <webkit2/webkit2.h>

#include "shell/gtk/channel_state.h"

namespace orvandel::gtk {

void register_channel_scheme(WebKitWebContext* context, ChannelState& state);

}  // namespace orvandel::gtk
