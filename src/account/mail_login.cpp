/*
 * Both commands post a form through post_form, require a success flag in the member succ and read
 * the user member with parse_user_auth_state. login_with_mail signs its request with an MD5 of
 * mail, password and salt. fetch_user_info copies the uid and token it was given into the record,
 * and its failure text hides the token.
 */
#include "account/mail_login.h"

#include "account/diagnostic_log.h"
#include "account/json_readers.h"
#include "account/md5.h"
#include "account/post_form.h"
#include "account/shown_text.h"
#include "common/text.h"

namespace orvandel {
namespace {

bool is_blank(const std::string& text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace

Outcome<UserAuthState> login_with_mail(const std::string& mail, const std::string& password,
                                       const AccountSettings& settings) {
  // Whitespace-only input fails before any request is sent.
  if (is_blank(mail) || is_blank(password)) return fail("邮箱和密码不能为空");
  // The three texts are joined in this order with no separator before hashing.
  const std::string secret = md5_lower(mail + password + settings.login_secret_salt);
  auto reply = post_form(settings.account_api_base + "/content/user_create_mail.php",
                         {{"mail", mail}, {"password", password}, {"secret", secret}});
  // shown_error masks any reply body or quoted piece the error text carries.
  if (!reply) return fail(shown_error(reply.error()));
  if (!value_is_success(json_member(reply.value(), "succ"))) {
    return fail("登录失败，请检查邮箱和密码");
  }
  const nlohmann::json* user = json_member(reply.value(), "user");
  if (user == nullptr) return fail("登录返回缺少 user");
  return parse_user_auth_state(*user);
}

Outcome<UserAuthState> fetch_user_info(const std::string& uid, const std::string& token,
                                       const AccountSettings& settings) {
  if (is_blank(uid) || is_blank(token)) return fail("uid/token 不能为空");
  auto reply = post_form(settings.account_api_base + "/content/user_get.php",
                         {{"uid", uid}, {"token", token}});
  if (!reply) return fail(shown_error(reply.error()));
  // The reply carries the login token, so only its place is marked.
  write_diagnostic_line("[user_get] raw response json: ***");
  if (!value_is_success(json_member(reply.value(), "succ"))) {
    // The reply may carry the user's token, as a member or echoed in a message.
    return fail("获取用户信息失败: " + shown_text(without_secret_members(reply.value()), token));
  }
  const nlohmann::json* user = json_member(reply.value(), "user");
  if (user == nullptr) return fail("返回缺少 user");
  auto record = parse_user_auth_state(*user);
  if (!record) return record;
  // Any uid or token in the user member is replaced by the ones this request used.
  record.value().uid = uid;
  record.value().token = token;
  // A blank nick name falls back to one made from the uid, cut like other shown text.
  if (is_blank(record.value().nickName))
    record.value().nickName = shortened(default_nick_name(uid));
  return record;
}

}  // namespace orvandel
