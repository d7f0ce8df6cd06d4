#pragma once
// What commands may ask of the shell's windows (AppHandle), on GTK: look-up by label, queued
// close requests, popups built with a navigation hook, and window events.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "shell/gtk/channel_state.h"

namespace orvandel::gtk {

class GtkAppHandle final : public AppHandle {
 public:
  GtkAppHandle(WebKitWebContext* context, ChannelState& state) : context_(context), state_(state) {}

  bool has_window(const std::string& label) override;
  void request_close(const std::string& label) override;
  std::optional<std::string> build_window(const WindowSpec& spec,
                                          NavigationHook on_navigation) override;
  void on_window_event(const std::string& label, WindowEventHook hook) override;

  // Main thread: records a window the shell made, until it is destroyed.
  void watch(const std::string& label, GtkWindow* window, WebKitWebView* view);

 private:
  std::optional<std::string> build_on_main_thread(const WindowSpec& spec,
                                                  NavigationHook on_navigation);
  void emit(const std::string& label, WindowEvent event);

  WebKitWebContext* context_;
  ChannelState& state_;
  std::map<std::string, std::vector<WindowEventHook>> hooks_;  // main thread only
};

// The window and web view queries of the grant that GTK can answer.
void register_window_queries(ChannelState& state);

}  // namespace orvandel::gtk
