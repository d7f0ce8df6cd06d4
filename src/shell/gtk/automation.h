#pragma once
// WebDriver automation, built only into the test build (CMake option ORVANDEL_AUTOMATION).
#include <webkit2/webkit2.h>

#include <functional>

#include "app/app_config.h"

namespace orvandel::gtk {

#ifdef ORVANDEL_AUTOMATION
inline constexpr bool kAutomationBuild = true;
#else
inline constexpr bool kAutomationBuild = false;
#endif

// Lets WebKitWebDriver start sessions; each session drives the view that main_view returns.
// Does nothing in the shipped build.
void allow_automation(WebKitWebContext* context, const PackageInfo& package,
                      std::function<WebKitWebView*()> main_view);

// In the test build, lets a session's "close window" close the view's window.
void close_window_on_request(WebKitWebView* view);

}  // namespace orvandel::gtk
