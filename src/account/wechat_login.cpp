/*
 * Runs one WeChat QR login from a command task. start_wechat_login generates a fresh state, builds
 * the QR-connect address, and takes the callback's expected host and path. It then opens the popup
 * with a navigation hook and a window-event hook that share one result slot. It blocks on the
 * one-shot receiver for at most the given wait. The first delivery decides the outcome, whether it
 * comes from the exchange task, a hook or the check below. A time-out closes the popup itself.
 */
#include "account/wechat_login.h"

#include "account/diagnostic_log.h"
#include "account/parsed_address.h"
#include "account/shown_text.h"
#include "account/url_codec.h"
#include "account/wechat_exchange.h"
#include "account/wechat_hooks.h"
#include "account/wechat_state.h"
#include "common/text.h"

namespace orvandel {

std::string wechat_page_address(const AccountSettings& settings, const std::string& state) {
  // Only redirect_uri and state are percent-encoded; appid is inserted as it stands.
  return settings.wechat_qrconnect_url + "?appid=" + settings.wechat_app_id +
         "&redirect_uri=" + percent_encode_component(settings.wechat_callback_base) +
         "&response_type=code&scope=snsapi_login&state=" + percent_encode_component(state) +
         "#wechat_redirect";
}

Outcome<UserAuthState> start_wechat_login(std::shared_ptr<AppHandle> app,
                                          const AccountSettings& settings,
                                          std::chrono::milliseconds wait) {
  // An earlier popup goes; its own window-event hook then ends the earlier call as cancelled.
  if (app->has_window(kWechatWindowLabel)) app->request_close(kWechatWindowLabel);

  const std::string state = generate_wechat_state();
  write_diagnostic_line("[wechat] login state: ***");
  const std::string page = wechat_page_address(settings, state);

  // The callback base is parsed once, so the hook compares host and path rather than text. A base
  // without a host fails here, before any window opens.
  const auto callback = parse_address(settings.wechat_callback_base);
  if (!callback) return fail("回调地址无效: " + callback.error());
  if (!callback.value().host) return fail("回调地址缺少 host");

  // The slot owns the sender and is shared by both hooks and, through the context, by the exchange
  // task; the receiver stays with this call.
  auto [sender, receiver] = OneShot<WechatLoginOutcome>::make();
  const auto slot = std::make_shared<WechatResultSlot>(std::move(sender));

  // The page address is parsed only as a check, and its result is discarded.
  if (const auto parsed_page = parse_address(page); !parsed_page) {
    return fail("微信登录地址无效: " + parsed_page.error());
  }
  WechatNavigationContext context{
      app, *callback.value().host, callback.value().path, state, slot, settings};
  const WindowSpec popup{kWechatWindowLabel, page, "微信登录", 420, 760, true};
  if (auto refusal =
          app->build_window(popup, [context = std::move(context)](const std::string& address) {
            return handle_wechat_navigation(context, address);
          })) {
    return fail("打开微信登录窗口失败: " + *refusal);
  }
  // The event hook is attached only after the window is built, which is why the presence check
  // follows.
  app->on_window_event(kWechatWindowLabel,
                       [slot](WindowEvent event) { handle_wechat_window_event(*slot, event); });
  // A popup closed before its hook was in place raised no event; without this the wait would
  // run its full length. When someone delivered already, this delivery is skipped.
  if (!app->has_window(kWechatWindowLabel)) slot->deliver(fail("用户取消登录"));

  auto received = receiver.recv_for(wait);
  switch (received.status) {
    // After the close, the destroyed event's delivery lands in a channel nobody waits on.
    case RecvStatus::TimedOut:
      write_diagnostic_line("[wechat] command return: timeout");
      app->request_close(kWechatWindowLabel);
      return fail("微信登录超时，请重试");
    case RecvStatus::SenderDropped:
      write_diagnostic_line("[wechat] command return: interrupted, channel closed");
      return fail("微信登录流程中断：登录窗口已关闭");
    case RecvStatus::Value:
      break;
  }
  WechatLoginOutcome outcome = std::move(*received.value);
  if (outcome) {
    write_diagnostic_line(
        "[wechat] command return: success, uid=" + shortened(outcome.value().uid) +
        ", nickName=" + outcome.value().nickName);
  } else {
    // The error is passed through shown_error again for this log line.
    write_diagnostic_line("[wechat] command return: failed, error=" + shown_error(outcome.error()));
  }
  return outcome;
}

}  // namespace orvandel
