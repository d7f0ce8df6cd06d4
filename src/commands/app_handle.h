#pragma once
// What the program's commands may ask of the shell. The shell implements it; commands never see
// a window type. Every member may be called from any thread.
#include <functional>
#include <optional>
#include <string>

namespace orvandel {

struct WindowSpec {
  std::string label;
  std::string url;  // an external http(s) address
  std::string title;
  double width = 800;  // inner size, logical pixels
  double height = 600;
  bool resizable = true;
};

enum class WindowEvent { Destroyed, CloseRequested, Other };

// Called on the main thread before every navigation of the window, the first one included.
// Returns true to let the navigation go on, false to cancel it.
using NavigationHook = std::function<bool(const std::string& url)>;
// Called on the main thread for the window's events.
using WindowEventHook = std::function<void(WindowEvent)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual bool has_window(const std::string& label) = 0;
  // Queues a close request to the event loop and returns at once; a failure is ignored.
  virtual void request_close(const std::string& label) = 0;
  // Builds the window on the main thread with the hook installed before its first navigation and
  // waits until it exists. Returns the shell's refusal text when it cannot be built (for example
  // when a window with that label already exists).
  virtual std::optional<std::string> build_window(const WindowSpec& spec,
                                                  NavigationHook on_navigation) = 0;
  virtual void on_window_event(const std::string& label, WindowEventHook hook) = 0;
};

}  // namespace orvandel
