// A hostile or broken account server on loopback: what it sends is shown and logged cut to 200
// characters, and the user's token, the WeChat code and the password never reach the page's
// texts or the log, whichever of the three flows meets the reply.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "account/mail_login.h"
#include "account/wechat_login.h"
#include "common/text.h"
#include "fake_shell.h"
#include "loopback_server.h"

namespace orvandel {
namespace {

using testing::CannedReply;
using testing::FakeShell;
using testing::LoopbackServer;

// Each case checks all four secrets for absence in both the shown text and the captured log.
// kToken appears only in the server's replies, and kRequestToken is the token the refresh flow
// sends.
constexpr const char* kToken = "leaky-token-5f3a";     // the user's token, as the server knows it
constexpr const char* kRequestToken = "held-tk-77c1";  // the token the page sends to refresh
constexpr const char* kPassword = "pw-9d2e";
constexpr const char* kCode = "C0DE-42b7";

enum class Flow { Mail, Refresh, Wechat };

// Whole pieces are appended until there are at least `bytes` bytes, so the result may run over by
// less than one piece. For example, "名" (3 bytes) with 10 << 20 = 10485760 gives 3495254 copies,
// or 10485762 bytes.
std::string repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

// Runs one flow against the server as the page starts it; stdout is what it logged.
Outcome<UserAuthState> run(Flow flow, const LoopbackServer& server, std::string& stdout_text) {
  const AccountSettings settings = server.settings();
  ::testing::internal::CaptureStdout();
  // A placeholder failure that each branch of the switch replaces.
  Outcome<UserAuthState> got = fail("not run");
  switch (flow) {
    case Flow::Mail:
      got = login_with_mail("a@b.cn", kPassword, settings);
      break;
    case Flow::Refresh:
      got = fetch_user_info("10001", kRequestToken, settings);
      break;
    case Flow::Wechat: {
      auto shell = std::make_shared<FakeShell>();
      // start_wechat_login waits for the popup's result, so it runs on another thread while this
      // one plays the user through the FakeShell.
      auto answer = std::async(std::launch::async, [shell, settings] {
        return start_wechat_login(shell, settings, kWechatLoginWait);
      });
      const WindowSpec popup = shell->wait_for_build();
      // The state is cut from the popup's url between "&state=" (7 characters) and "#", and is
      // sent back with kCode in the callback address.
      const auto from = popup.url.find("&state=") + 7;
      const std::string state = popup.url.substr(from, popup.url.find('#') - from);
      shell->navigate("wechat-login",
                      "https://callback.example/?code=" + std::string(kCode) + "&state=" + state);
      got = answer.get();
      // Waits until the popup has been destroyed, so the case ends with no window left.
      shell->wait_for_destroyed(1);
      break;
    }
  }
  stdout_text = ::testing::internal::GetCapturedStdout();
  return got;
}

TEST(HostileServer, WhatItSendsIsShownAndLoggedCutAndWithoutSecrets) {
  // 10 << 20 bytes is far beyond the 200 characters that may be shown or logged, so every case
  // exercises the cut.
  const std::string huge_nick = repeated("名", 10u << 20);
  const std::string cut_nick = repeated("名", 600) + "…";  // 200 characters of three bytes
  const std::string huge_uid = repeated("9", 10u << 20);
  const std::string huge_text = repeated("x", 10u << 20);
  const std::string user_with_huge_nick = R"({"succ":1,"user":{"uid":"7","token":")" +
                                          std::string(kToken) + R"(","nickName":")" + huge_nick +
                                          R"("}})";
  // The token as a JSON member, spliced into several replies below.
  const std::string token_member = R"("token":")" + std::string(kToken) + R"(")";
  const struct {
    const char* what;
    Flow flow;
    CannedReply reply;
    std::string nick_name;        // for a success
    std::string error;            // for a failure: the whole text, or how it begins
    std::string error_tail = {};  // and how it ends, where the reader's position is in between
  } cases[] = {
      {"a 10 MB nick name", Flow::Mail, {200, user_with_huge_nick}, cut_nick, ""},
      {"a 10 MB nick name", Flow::Refresh, {200, user_with_huge_nick}, cut_nick, ""},
      {"a 10 MB nick name", Flow::Wechat, {200, user_with_huge_nick}, cut_nick, ""},
      {"a 10 MB uid and no nick name",
       Flow::Wechat,
       {200, R"({"succ":1,"user":{"uid":")" + huge_uid + R"(",)" + token_member + "}}"},
       shortened("用户" + huge_uid),
       ""},
      {"an error body that carries the token",
       Flow::Wechat,
       {502, "{" + token_member + R"(,"pad":")" + huge_text + R"("})"},
       "",
       "服务器错误: 502 Bad Gateway; body=***"},
      {"a reply cut short inside the token",
       Flow::Wechat,
       {200, R"({"succ":1,"user":{"token":")" + std::string(kToken) + huge_text},
       "",
       "响应解析失败: [json.exception.parse_error.101] parse error at line 1, column ",
       "syntax error while parsing value - invalid string: missing closing quote; last read: "
       "***; body=***"},
      {"a refusal whose message quotes the code and runs on for 10 MB",
       Flow::Wechat,
       {200,
        R"({"succ":0,"message":"授权码 )" + std::string(kCode) + " 已失效 " + huge_text + R"("})"},
       "",
       shortened("授权码 *** 已失效 " + huge_text)},
      {"a refusal that carries the token, and quotes the one sent",
       Flow::Refresh,
       {200, R"({"succ":0,"msg":"token )" + std::string(kRequestToken) + R"( 已过期","user":{)" +
                 token_member + "}}"},
       "",
       R"(获取用户信息失败: {"msg":"token *** 已过期","succ":0,"user":{"token":"***"}})"},
      {"a refusal with a 10 MB message",
       Flow::Refresh,
       {200, R"({"msg":")" + huge_text + R"(","succ":0})"},
       "",
       "获取用户信息失败: " + shortened(R"({"msg":")" + huge_text)},
      {"a reply cut short inside the token",
       Flow::Mail,
       {200, R"({"succ":1,"user":{"token":")" + std::string(kToken) + huge_text},
       "",
       "响应解析失败: [json.exception.parse_error.101] parse error at line 1, column ",
       "syntax error while parsing value - invalid string: missing closing quote; last read: ***"},
  };
  // Each case gets a fresh server on a new port and a fresh capture of stdout.
  for (const auto& c : cases) {
    LoopbackServer server;
    server.reply_with(c.reply);
    server.start();
    std::string out;
    const auto got = run(c.flow, server, out);
    const std::string where =
        std::string(c.what) + " (flow " + std::to_string(static_cast<int>(c.flow)) + ")";
    std::string shown;
    // An empty expected error marks a success case, where the nick name is the text the page
    // shows. In failure cases, "***" stands wherever the code masked a secret or a body.
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << where << ": " << shortened(got.error());
      EXPECT_EQ(got.value().nickName, c.nick_name) << where;
      shown = got.value().nickName;
    } else {
      ASSERT_FALSE(got.ok()) << where;
      shown = got.error();
      if (c.error_tail.empty()) {
        EXPECT_EQ(shown, c.error) << where;
      } else {
        EXPECT_TRUE(shown.starts_with(c.error) && shown.ends_with(c.error_tail))
            << where << ": " << shown;
      }
    }
    // A few lines of a few hundred bytes each.
    EXPECT_LT(out.size(), 8u * 1024) << where;
    // Every secret is searched for whichever flow ran, so a secret that reaches the text or the
    // log through any path fails the case.
    for (const char* secret : {kToken, kRequestToken, kPassword, kCode}) {
      EXPECT_EQ(shown.find(secret), std::string::npos) << where << ": " << secret;
      EXPECT_EQ(out.find(secret), std::string::npos) << where << ": " << secret;
    }
  }
}

}  // namespace
}  // namespace orvandel
