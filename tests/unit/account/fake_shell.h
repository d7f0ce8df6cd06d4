#pragma once
// A stand-in for the shell's window side: one "main thread" runs every hook, close requests are
// queued to it and followed by the window's destruction event, as in the real shell.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/app_handle.h"

namespace orvandel::testing {

class FakeShell : public AppHandle {
 public:
  FakeShell();
  ~FakeShell() override;

  bool has_window(const std::string& label) override;
  void request_close(const std::string& label) override;
  std::optional<std::string> build_window(const WindowSpec& spec, NavigationHook hook) override;
  void on_window_event(const std::string& label, WindowEventHook hook) override;

  // Test side.
  void refuse_builds_with(std::string text);
  // Blocks until `count` windows were built and given their event hook; returns the last spec.
  WindowSpec wait_for_build(int count = 1);
  // Runs the window's navigation hook on the main thread; none when there is no such window.
  std::optional<bool> navigate(const std::string& label, const std::string& address);
  // Several navigations in one turn of the main thread, before anything queued meanwhile runs.
  std::vector<bool> navigate_each(const std::string& label,
                                  const std::vector<std::string>& addresses);
  // Blocks until `count` windows were destroyed so far.
  void wait_for_destroyed(int count);
  int close_requests() const;
  std::vector<bool> first_navigations() const;

 private:
  struct Window {
    NavigationHook navigation;
    WindowEventHook events;
  };
  void post(std::function<void()> job);
  void run_on_main(const std::function<void()>& job);
  void loop();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  int builds_ = 0;
  int close_requests_ = 0;
  int destroyed_ = 0;
  int event_hooks_ = 0;
  std::optional<WindowSpec> last_spec_;
  std::optional<std::string> refusal_;
  std::vector<bool> first_navigations_;
  std::map<std::string, Window> windows_;  // touched on the main thread only
  std::thread main_;
};

}  // namespace orvandel::testing
