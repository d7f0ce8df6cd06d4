/*
 * Decides, on each popup navigation, whether it is the WeChat callback, and turns an accepted one
 * into a background exchange. Matching uses the parsed host and path, or else a substring search
 * for the callback mark. A matched navigation is always cancelled. A state mismatch or a failed
 * spawn delivers an error into the shared slot and closes the popup. The window-destroyed hook
 * delivers the cancellation, which the slot ignores once an outcome has arrived.
 */
#include "account/wechat_hooks.h"

#include "account/diagnostic_log.h"
#include "account/wechat_exchange.h"
#include "common/text.h"
#include "runtime/task_pool.h"

namespace orvandel {
namespace {

const char* flag_text(bool flag) { return flag ? "true" : "false"; }

void close_popup(const std::weak_ptr<AppHandle>& app) {
  if (const auto handle = app.lock()) handle->request_close(kWechatWindowLabel);
}

}  // namespace

bool is_wechat_callback(const std::string& address, const ParsedAddress* parsed,
                        const std::string& expected_host, const std::string& expected_path,
                        const std::string& callback_mark) {
  // The host is optional, so an address without one can only match through the mark.
  if (parsed != nullptr && parsed->host && *parsed->host == expected_host &&
      parsed->path == expected_path) {
    return true;
  }
  return address.find(callback_mark) != std::string::npos;
}

bool handle_wechat_navigation(const WechatNavigationContext& context, const std::string& address) {
  write_diagnostic_line("[wechat] navigation: " + shortened(address_without_query(address)));
  const auto parsed = parse_address(address);
  const ParsedAddress* parts = parsed.ok() ? &parsed.value() : nullptr;
  const bool matched =
      is_wechat_callback(address, parts, context.expected_host, context.expected_path,
                         context.settings.wechat_callback_mark);
  write_diagnostic_line(std::string("[wechat] callback matched: ") + flag_text(matched));
  if (!matched) return true;

  const FormPairs no_pairs;
  // An address that did not parse matched by the mark alone; its query is taken as empty, so the
  // state check below fails.
  const FormPairs& query = parts != nullptr ? parts->query : no_pairs;
  auto code = first_query_value(query, "code");
  write_diagnostic_line(std::string("[wechat] code present: ") + flag_text(code.has_value()));
  const auto got = first_query_value(query, "state");
  // The state is checked before the code is used, and a missing state counts as a mismatch.
  if (!got || *got != context.expected_state) {
    write_diagnostic_line(std::string("[wechat] state mismatch: expect=***, got=") +
                          (got ? "***" : ""));
    context.slot->deliver(fail("微信登录状态校验失败，请重试"));
    close_popup(context.app);
    return false;
  }
  auto error = first_query_value(query, "error");
  // The task outlives this call, so everything it needs is captured by value or by shared pointer;
  // the app is locked here, so the task holds a strong handle or null.
  auto started =
      spawn_detached([code = std::move(code), error = std::move(error), app = context.app.lock(),
                      slot = context.slot, settings = context.settings] {
        wechat_exchange_task(code, error, app, slot, settings);
      });
  if (!started) {
    // The login ends now with the reason instead of waiting out its time-out.
    context.slot->deliver(fail(started.error()));
    close_popup(context.app);
  }
  // The result is false after a successful spawn too, so the popup never loads the callback page.
  return false;
}

void handle_wechat_window_event(WechatResultSlot& slot, WindowEvent event) {
  if (event == WindowEvent::Destroyed) slot.deliver(fail("用户取消登录"));
}

}  // namespace orvandel
