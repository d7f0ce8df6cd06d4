#include "account/user_auth_state.h"

#include "account/json_readers.h"
#include "common/text.h"

namespace orvandel {

nlohmann::ordered_json to_json(const UserAuthState& user) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["uid"] = user.uid;
  object["token"] = user.token;
  object["nickName"] = user.nickName;
  return object;
}

std::string default_nick_name(const std::string& uid) { return "用户" + uid; }

Outcome<UserAuthState> parse_user_auth_state(const nlohmann::json& user) {
  auto uid = value_to_string(json_member(user, "uid"));
  if (!uid) return fail("缺少 uid");
  auto token = value_to_string(json_member(user, "token"));
  if (!token) return fail("缺少 token");
  auto nick_name = value_to_string(json_member(user, "nickName"));
  if (!nick_name) nick_name = default_nick_name(*uid);
  // The nick name is only ever shown: the page gets it cut, like every text from the server.
  return UserAuthState{std::move(*uid), std::move(*token), shortened(*nick_name)};
}

}  // namespace orvandel
