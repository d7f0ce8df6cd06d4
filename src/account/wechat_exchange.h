#pragma once
// Exchanging the authorisation code of an accepted WeChat callback at the account server.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/settings.h"
#include "account/user_auth_state.h"
#include "account/wechat_result_slot.h"
#include "commands/app_handle.h"
#include "common/outcome.h"

namespace orvandel {

// Runs detached: works out the outcome, delivers it, and only then asks the popup to close, so
// the popup's destruction never overtakes a finished login with "用户取消登录".
void wechat_exchange_task(const std::optional<std::string>& code,
                          const std::optional<std::string>& error, std::shared_ptr<AppHandle> app,
                          std::shared_ptr<WechatResultSlot> slot, const AccountSettings& settings);

Outcome<UserAuthState> login_with_wechat_code(const std::string& code,
                                              const AccountSettings& settings);

// GET on a client of its own, bounded to 20 seconds from connecting until the body is read.
Outcome<nlohmann::json> fetch_json(const std::string& address);

}  // namespace orvandel
