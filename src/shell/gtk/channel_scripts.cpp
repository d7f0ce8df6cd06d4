#include "shell/gtk/channel_scripts.h"

#include <string>

namespace orvandel::gtk {
namespace {

constexpr const char* kShellMark =
    R"(Object.defineProperty(window, "orvandelShell", { value: Object.freeze({ version: 1 }) });)";

// alert goes to the message operation without waiting for it; confirm asks an operation that the
// grant does not allow, so it is refused like any call the grant leaves out.
constexpr const char* kDialogScript = R"((() => {
  const call = (name, args) =>
    fetch("ipc://localhost/" + encodeURIComponent(name), { method: "POST", body: JSON.stringify(args) })
      .then((r) => r.json().then((v) => (r.ok ? v : Promise.reject(v))));
  window.alert = (message) => {
    call("dialog:message", { message: message === undefined ? "" : String(message) }).catch(() => {});
  };
  window.confirm = (message) =>
    call("dialog:confirm", { message: message === undefined ? "" : String(message) });
})();)";

void add_script(WebKitUserContentManager* content_manager, const char* source,
                WebKitUserContentInjectedFrames frames, const char* const* only_on = nullptr) {
  WebKitUserScript* script = webkit_user_script_new(
      source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, only_on, nullptr);
  webkit_user_content_manager_add_script(content_manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

void add_channel_scripts(WebKitUserContentManager* content_manager, bool dialog_service) {
  // Only our own pages are told they run inside the shell.
  static const char* const own_pages[] = {"app://localhost/*", nullptr};
  add_script(content_manager, kShellMark, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, own_pages);
  if (dialog_service)
    add_script(content_manager, kDialogScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
}

void deliver_event(WebKitWebView* view, const nlohmann::json& detail) {
  // JSON is a valid script expression; bad UTF-8 in a path is replaced rather than lost.
  std::string script = "window.dispatchEvent(new CustomEvent(\"orvandel-shell-event\", { detail: " +
                       detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                       " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace orvandel::gtk
