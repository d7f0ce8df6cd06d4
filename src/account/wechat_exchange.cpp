/*
 * Exchanges a WeChat authorisation code for the signed-in user. wechat_exchange_task chooses the
 * code or the callback's error. login_with_wechat_code builds the GET address and reads the
 * reply's succ, message or msg, and user members. fetch_json performs the transfer and parses the
 * body. Every failure becomes a text Outcome, which the task passes through shown_error, logs, and
 * delivers into the shared slot before closing the popup.
 */
#include "account/wechat_exchange.h"

#include "account/curl_transfer.h"
#include "account/diagnostic_log.h"
#include "account/http_status.h"
#include "account/json_readers.h"
#include "account/shown_text.h"
#include "account/url_codec.h"
#include "account/wechat_hooks.h"
#include "common/text.h"

namespace orvandel {

Outcome<nlohmann::json> fetch_json(const std::string& address) {
  const CurlHandle handle = new_curl_handle();
  // A null handle is reported with libcurl's text for CURLE_FAILED_INIT, because no transfer ran
  // that could give a code of its own.
  if (!handle)
    return fail("创建网络客户端失败: " + std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());

  const TransferResult reply = perform_transfer(handle.get());
  if (auto failed = transfer_failure_text(reply)) return fail(std::move(*failed));
  const std::string status = display_http_status(reply.status);
  write_diagnostic_line("[wechat] backend http status: " + status);
  write_diagnostic_line("[wechat] backend raw body: ***");
  // Any status outside 200 to 299, such as 302 or 500, fails before the body is parsed.
  if (reply.status < 200 || reply.status > 299) {
    return fail("服务器错误: " + status + "; body=" + reply.body);
  }
  auto value = parse_json_text(reply.body);
  if (!value) return fail("响应解析失败: " + value.error() + "; body=" + reply.body);
  write_diagnostic_line("[wechat] backend json: ***");
  return value;
}

Outcome<UserAuthState> login_with_wechat_code(const std::string& code,
                                              const AccountSettings& settings) {
  const std::string address =
      settings.wechat_exchange_url + "?code=" + percent_encode_component(code);
  write_diagnostic_line("[wechat] backend request: " + settings.wechat_exchange_url + "?code=***");
  auto reply = fetch_json(address);
  if (!reply) return fail(reply.error());

  // json_member yields a pointer that is null when the member is absent, as the user check below
  // relies on.
  const bool ok = value_is_success(json_member(reply.value(), "succ"));
  write_diagnostic_line(std::string("[wechat] backend succ: ") + (ok ? "true" : "false"));
  if (!ok) {
    // 'message' is read first and 'msg' second; when neither reads as a string, the fixed '微信登录失败'
    // is used.
    auto text = value_to_string(json_member(reply.value(), "message"));
    if (!text) text = value_to_string(json_member(reply.value(), "msg"));
    // The server's message, which may quote the code.
    const std::string shown = text ? shown_text(*text, code) : "微信登录失败";
    write_diagnostic_line("[wechat] login failed: " + shown);
    return fail(shown);
  }
  const nlohmann::json* user = json_member(reply.value(), "user");
  if (user == nullptr) return fail("登录返回缺少 user");
  // A failure here (uid or token unreadable) is returned unchanged; the task logs and masks it.
  auto record = parse_user_auth_state(*user);
  if (record) {
    write_diagnostic_line("[wechat] login success: uid=" + shortened(record.value().uid) +
                          ", nickName=" + record.value().nickName);
  }
  return record;
}

void wechat_exchange_task(const std::optional<std::string>& code,
                          const std::optional<std::string>& error, std::shared_ptr<AppHandle> app,
                          std::shared_ptr<WechatResultSlot> slot, const AccountSettings& settings) {
  // With no code, the callback's error is used, and with no error either, the fixed
  // authorisation-failed text.
  WechatLoginOutcome outcome =
      code ? login_with_wechat_code(*code, settings)
           : WechatLoginOutcome(fail(error.value_or("微信授权失败或已取消")));
  // The page is shown the error as the log has it: the server's reply masked, the rest cut.
  if (!outcome) outcome = fail(shown_error(outcome.error()));
  if (outcome) {
    write_diagnostic_line("[wechat] final result: success, uid=" + shortened(outcome.value().uid) +
                          ", nickName=" + outcome.value().nickName);
  } else {
    write_diagnostic_line("[wechat] final result: failed, error=" + outcome.error());
  }
  slot->deliver(std::move(outcome));
  // A null app, meaning the shell was already gone when the task was spawned, skips the close.
  if (app) app->request_close(kWechatWindowLabel);
}

}  // namespace orvandel
