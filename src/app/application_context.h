#pragma once
// Everything the shell needs to know about the application, built once at start-up and then
// owned, unchanged, by the shell.
#include <memory>

#include "app/app_config.h"
#include "app/window_icon.h"
#include "shell/assets/assets.h"

namespace orvandel {

// Defined with the capability grant (shell/grant/grant.h).
struct CapabilityGrant;

struct ApplicationContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  WindowIcon default_window_icon;
  PackageInfo package_info;
  // Which shell services the page may call and which paths its file access may reach.
  std::shared_ptr<const CapabilityGrant> capability_grant;
};

// Assembles the context from the compiled-in constants. A failed parse is a fatal error on the
// calling thread; no partial context is ever returned.
ApplicationContext build_application_context(EmbeddedAssets assets);

// The same assembly from given sources, for checking what the parses do with other values.
ApplicationContext build_application_context(EmbeddedAssets assets, ConfigSources sources);

}  // namespace orvandel
