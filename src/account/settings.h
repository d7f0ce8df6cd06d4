#pragma once
// Where the account client talks to. The program uses the values compiled into this build; tests
// hand their own so the client can be pointed at servers on loopback.
#include <string>

namespace orvandel {

struct AccountSettings {
  std::string account_api_base;      // ACCOUNT_API_BASE, no trailing slash
  std::string login_secret_salt;     // LOGIN_SECRET_SALT: a key, never logged
  std::string wechat_exchange_url;   // WECHAT_EXCHANGE_URL
  std::string wechat_callback_base;  // WECHAT_CALLBACK_BASE
  std::string wechat_callback_mark;  // WECHAT_CALLBACK_MARK
  std::string wechat_qrconnect_url;  // WECHAT_QRCONNECT_URL
  std::string wechat_app_id;         // WECHAT_APP_ID
};

const AccountSettings& compiled_account_settings();

}  // namespace orvandel
