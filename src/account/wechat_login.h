#pragma once
// Signing in by WeChat's website QR-code login, run in the popup `wechat-login`.
#include <chrono>
#include <memory>
#include <string>

#include "account/settings.h"
#include "account/user_auth_state.h"
#include "commands/app_handle.h"
#include "common/outcome.h"

namespace orvandel {

inline constexpr std::chrono::seconds kWechatLoginWait{300};

// WeChat's QR-connect page for this login, query keys in WeChat's documented order.
std::string wechat_page_address(const AccountSettings& settings, const std::string& state);

// Opens the popup and waits for the login's one outcome (a record, an error, the user's
// cancellation, or the time-out). Runs as a command task.
Outcome<UserAuthState> start_wechat_login(
    std::shared_ptr<AppHandle> app, const AccountSettings& settings = compiled_account_settings(),
    std::chrono::milliseconds wait = kWechatLoginWait);

}  // namespace orvandel
