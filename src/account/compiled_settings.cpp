/*
 * Builds the account settings from the constants compiled into this build once, on the first call,
 * and hands every caller a reference to that one object.
 */
#include "account/compiled_settings.h"

#include "account/settings.h"

namespace orvandel {

const AccountSettings& compiled_account_settings() {
  static const AccountSettings settings{
      compiled::kAccountApiBase,     compiled::kLoginSecretSalt,    compiled::kWechatExchangeUrl,
      compiled::kWechatCallbackBase, compiled::kWechatCallbackMark, compiled::kWechatQrconnectUrl,
      compiled::kWechatAppId,
  };
  return settings;
}

}  // namespace orvandel
