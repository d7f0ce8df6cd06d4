#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "common/outcome.h"

namespace orvandel {

// The signed-in user as every account command answers it.
struct UserAuthState {
  std::string uid;
  std::string token;
  std::string nickName;
};

// One object with exactly `uid`, `token`, `nickName` in this order.
nlohmann::ordered_json to_json(const UserAuthState& user);

// The record from the account server's user object: "缺少 uid" / "缺少 token" when those cannot be
// read (also when the value is not an object); a missing nick name becomes "用户" and the uid.
// The nick name is cut to kShownTextLimit characters.
Outcome<UserAuthState> parse_user_auth_state(const nlohmann::json& user);

std::string default_nick_name(const std::string& uid);

}  // namespace orvandel
