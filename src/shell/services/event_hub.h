#pragma once
// Events between native code and pages. A page registers a listener per event name; native code
// and pages emit to every web view that listens, or to one. Delivery to a page is the platform
// layer's job (it runs a script in the web view); the hub only decides who gets what.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/channel/router.h"

namespace orvandel {

// The event the web view's native drag-and-drop notifications travel under.
inline constexpr const char* kDragDropEvent = "drag-drop";

class EventHub {
 public:
  // Called once per web view that listens; `detail` is {"event": name, "payload": value}.
  using Deliver = std::function<void(const std::string& webview, const nlohmann::json& detail)>;
  explicit EventHub(Deliver deliver) : deliver_(std::move(deliver)) {}

  void register_into(ServiceTable& table);

  std::uint64_t listen(const std::string& webview, const std::string& event);
  void unlisten(const std::string& webview, std::uint64_t id);
  void emit(const std::string& event, const nlohmann::json& payload);
  void emit_to(const std::string& webview, const std::string& event, const nlohmann::json& payload);
  // The web view navigated away or is gone: its page's listeners went with it.
  void forget(const std::string& webview);

 private:
  bool listens(const std::string& webview, const std::string& event);

  Deliver deliver_;
  std::mutex mutex_;
  std::map<std::string, std::map<std::uint64_t, std::string>> listeners_;  // webview -> id -> event
  std::uint64_t next_id_ = 1;
};

}  // namespace orvandel
