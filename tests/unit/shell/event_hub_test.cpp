/*
 * Checks the event hub's routing. listen files an event name under a webview, emit delivers to
 * every webview listening for that name, emit_to delivers to one, and each delivery reaches the
 * callback as the webview label plus a detail with event and payload fields. unlisten by id and
 * forget by webview both stop delivery, and register_into offers event:listen as a service filed
 * under the caller's webview.
 */
#include "shell/services/event_hub.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace orvandel {
namespace {

TEST(EventHub, DeliversOnlyToWebViewsThatListen) {
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  EventHub hub([&](const std::string& webview, const nlohmann::json& detail) {
    seen.emplace_back(webview, detail);
  });
  // The id returned here is what unlisten needs later.
  auto id = hub.listen("main", kDragDropEvent);
  hub.listen("other", "ping");

  hub.emit(kDragDropEvent, {{"type", "leave"}});
  hub.emit_to("other", kDragDropEvent, nullptr);  // not listening for it
  hub.emit("ping", 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "main");
  EXPECT_EQ(seen[0].second,
            (nlohmann::json{{"event", "drag-drop"}, {"payload", {{"type", "leave"}}}}));
  EXPECT_EQ(seen[1].first, "other");

  hub.unlisten("main", id);
  hub.forget("other");
  hub.emit(kDragDropEvent, nullptr);
  hub.emit("ping", 2);
  EXPECT_EQ(seen.size(), 2u);
}

TEST(EventHub, ListenersRegisterUnderTheCallersWebView) {
  std::vector<std::string> seen;
  EventHub hub([&](const std::string& webview, const nlohmann::json&) { seen.push_back(webview); });
  ServiceTable table;
  hub.register_into(table);
  Reply answer;
  ServiceCall call{
      "event:listen", {{"event", "x"}}, {}, Caller{"main", "main", true, ""}, [&](Reply r) {
        answer = std::move(r);
      }};
  (*table.find("event:listen"))(call);
  ASSERT_EQ(answer.kind, Reply::Kind::Value);
  hub.emit("x", nullptr);
  EXPECT_EQ(seen, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace orvandel
