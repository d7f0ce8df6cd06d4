#pragma once
// The dialog service on GTK: the open picker and the message box.
#include "shell/gtk/channel_state.h"

namespace orvandel::gtk {

void register_dialog_service(ChannelState& state);

}  // namespace orvandel::gtk
