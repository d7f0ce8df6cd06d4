#pragma once
// The two account commands that speak form POSTs to the account server.
#include <string>

#include "account/settings.h"
#include "account/user_auth_state.h"
#include "common/outcome.h"

namespace orvandel {

Outcome<UserAuthState> login_with_mail(
    const std::string& mail, const std::string& password,
    const AccountSettings& settings = compiled_account_settings());

Outcome<UserAuthState> fetch_user_info(
    const std::string& uid, const std::string& token,
    const AccountSettings& settings = compiled_account_settings());

}  // namespace orvandel
