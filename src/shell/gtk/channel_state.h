#pragma once
// Everything behind the command channel, created once per process before any page loads.
#include <memory>
#include <string>

#include "shell/channel/router.h"
#include "shell/grant/grant.h"
#include "shell/grant/scope.h"
#include "shell/gtk/channel_views.h"
#include "shell/services/event_hub.h"
#include "shell/services/fs_service.h"

namespace orvandel::gtk {

class GtkAppHandle;

struct ChannelState {
  std::shared_ptr<const CapabilityGrant> grant;
  std::shared_ptr<FsScope> scope;
  ServiceTable services;
  std::shared_ptr<FsService> fs;
  std::unique_ptr<EventHub> events;
  std::shared_ptr<GtkAppHandle> app_handle;
  std::unique_ptr<ChannelRouter> router;
  ViewRegistry views;
  std::string product_name;  // the message box's default title
  bool dialog_service = false;
};

// The process's one channel state; exists once install_channel_services has run.
ChannelState& channel_state();

}  // namespace orvandel::gtk
