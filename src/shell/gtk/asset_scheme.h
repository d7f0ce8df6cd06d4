#pragma once
// Serves the embedded asset table on the application's own scheme.
#include <webkit2/webkit2.h>

#include "shell/assets/assets.h"

namespace orvandel::gtk {

// The provider must outlive the web context.
void register_asset_scheme(WebKitWebContext* context, const AssetProvider& assets);

}  // namespace orvandel::gtk
