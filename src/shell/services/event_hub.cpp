/*
 * Keeps, per web view label, a map from listener id to event name under one mutex, and turns emits
 * into calls of the platform's delivery function. Ids come from a single counter starting at 1
 * that all web views share. Delivery happens after the lock is released, so a deliver callback may
 * call back into the hub.
 */
#include "shell/services/event_hub.h"

#include <vector>

#include "commands/arguments.h"

namespace orvandel {

std::uint64_t EventHub::listen(const std::string& webview, const std::string& event) {
  std::lock_guard lock(mutex_);
  // Listening twice to one event yields two ids; deliveries still come once per web view.
  listeners_[webview][next_id_] = event;
  return next_id_++;
}

// An unknown web view or id is ignored.
void EventHub::unlisten(const std::string& webview, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = listeners_.find(webview);
  if (found != listeners_.end()) found->second.erase(id);
}

void EventHub::forget(const std::string& webview) {
  std::lock_guard lock(mutex_);
  listeners_.erase(webview);
}

// Caller must hold mutex_; scans the web view's listeners for one with a matching event name.
bool EventHub::listens(const std::string& webview, const std::string& event) {
  auto found = listeners_.find(webview);
  if (found == listeners_.end()) return false;
  for (const auto& [id, name] : found->second)
    if (name == event) return true;
  return false;
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::string> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [webview, ids] : listeners_)
      if (listens(webview, event)) targets.push_back(webview);
  }
  const nlohmann::json detail{{"event", event}, {"payload", payload}};
  // Runs without the lock: std::mutex is not recursive, so a delivery that listened or emitted
  // again would otherwise deadlock.
  for (const auto& webview : targets) deliver_(webview, detail);
}

void EventHub::emit_to(const std::string& webview, const std::string& event,
                       const nlohmann::json& payload) {
  {
    std::lock_guard lock(mutex_);
    // An emit to a web view that does not listen for the event is dropped without an error.
    if (!listens(webview, event)) return;
  }
  deliver_(webview, {{"event", event}, {"payload", payload}});
}

void EventHub::register_into(ServiceTable& table) {
  // Listeners are filed under the calling web view's label, and event:unlisten removes ids only
  // from the caller's own view.
  table.add_sync("event:listen", [this](const ServiceCall& call) {
    auto event = read_required<std::string>(call.operation, call.args, "event");
    if (!event) return Reply::failure(event.error());
    return Reply::of(listen(call.caller.webview_label, event.value()));
  });
  table.add_sync("event:unlisten", [this](const ServiceCall& call) {
    auto id = read_required<std::uint64_t>(call.operation, call.args, "id");
    if (!id) return Reply::failure(id.error());
    unlisten(call.caller.webview_label, id.value());
    return Reply::of(nullptr);
  });
  table.add_sync("event:emit", [this](const ServiceCall& call) {
    auto event = read_required<std::string>(call.operation, call.args, "event");
    if (!event) return Reply::failure(event.error());
    auto payload = read_optional<nlohmann::json>(call.operation, call.args, "payload");
    // An absent payload is delivered as null.
    emit(event.value(), payload.value().value_or(nullptr));
    return Reply::of(nullptr);
  });
  table.add_sync("event:emit-to", [this](const ServiceCall& call) {
    auto target = read_required<std::string>(call.operation, call.args, "target");
    if (!target) return Reply::failure(target.error());
    auto event = read_required<std::string>(call.operation, call.args, "event");
    if (!event) return Reply::failure(event.error());
    auto payload = read_optional<nlohmann::json>(call.operation, call.args, "payload");
    emit_to(target.value(), event.value(), payload.value().value_or(nullptr));
    return Reply::of(nullptr);
  });
}

}  // namespace orvandel
