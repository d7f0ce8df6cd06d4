// The WeChat login from the command's side: the popup, its hooks, the exchange and the answer,
// with a fake window side and a real exchange endpoint on loopback.
#include "account/wechat_login.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "fake_shell.h"
#include "loopback_server.h"

namespace orvandel {
namespace {

using testing::FakeShell;
using testing::LoopbackServer;

// The label the popup is built under; navigate, request_close and has_window all address the popup
// by it.
constexpr const char* kLabel = "wechat-login";

// Reads the state out of the popup address, from just after "&state=" up to the '#' that starts
// the fragment. For an address ending "&state=AbC#wechat_redirect" this gives "AbC". Both marks
// must be present in the address.
std::string state_of(const WindowSpec& popup) {
  const auto from = popup.url.find("&state=") + 7;
  return popup.url.substr(from, popup.url.find('#') - from);
}

class WechatLoginTest : public ::testing::Test {
 protected:
  // Every exchange in these tests gets the same successful reply, which is set before the server
  // starts.
  void SetUp() override {
    server.reply_with(
        {200, R"({"succ":1,"user":{"uid":"w1","token":"wx-token-9","nickName":"微信用户"}})"});
    server.start();
  }

  // Runs start_wechat_login on its own thread, because it blocks until the popup answers or the
  // wait ends, while the test plays the window side through the fake shell. The settings are
  // captured by value on the test thread.
  std::future<Outcome<UserAuthState>> start(std::chrono::milliseconds wait = kWechatLoginWait) {
    return std::async(std::launch::async, [this, wait, settings = server.settings()] {
      return start_wechat_login(shell, settings, wait);
    });
  }

  LoopbackServer server;
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
};

TEST_F(WechatLoginTest, SignsInAndClosesThePopupAfterTheExchange) {
  ::testing::internal::CaptureStdout();
  auto answer = start();
  // Blocks until the command has asked the shell for the popup, and returns the spec it asked for.
  const WindowSpec popup = shell->wait_for_build();
  const std::string state = state_of(popup);
  EXPECT_EQ(popup.label, kLabel);
  EXPECT_EQ(popup.title, "微信登录");
  EXPECT_EQ(popup.width, 420);
  EXPECT_EQ(popup.height, 760);
  EXPECT_TRUE(popup.resizable);
  EXPECT_EQ(popup.url, server.base_url() + "/connect/qrconnect?appid=wx0123456789abcdef" +
                           "&redirect_uri=https%3A%2F%2Fcallback.example&response_type=code" +
                           "&scope=snsapi_login&state=" + state + "#wechat_redirect");
  EXPECT_EQ(shell->first_navigations(), std::vector<bool>{true});

  // navigate returns whether the popup may go on to the address. The confirm page is let through,
  // while the callback is stopped and its code is taken.
  EXPECT_EQ(shell->navigate(kLabel, "https://open.weixin.qq.com/connect/confirm?uuid=1"), true);
  EXPECT_EQ(shell->navigate(kLabel, "https://callback.example/?code=C0DE%2Fsecret&state=" + state),
            false);
  // The answer comes after the exchange, and the popup is destroyed after that, so the test waits
  // for the destroy before reading the log.
  const auto got = answer.get();
  shell->wait_for_destroyed(1);
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().uid, "w1");
  EXPECT_EQ(got.value().token, "wx-token-9");
  EXPECT_EQ(got.value().nickName, "微信用户");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/content/user_create_minip_pc.php?code=C0DE%2Fsecret");
  EXPECT_FALSE(shell->has_window(kLabel));

  EXPECT_NE(out.find("[wechat] login state: ***\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[wechat] navigation: https://callback.example/\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[wechat] code present: true\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[wechat] backend request: " + server.base_url() +
                     "/api/content/user_create_minip_pc.php?code=***\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[wechat] command return: success, uid=w1, nickName=微信用户\n"),
            std::string::npos)
      << out;
  // The state, the code and the token must appear nowhere in the log, only their masks.
  for (const std::string& secret : {state, std::string("C0DE"), std::string("wx-token-9")}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret << " leaked into:\n" << out;
  }
}

TEST_F(WechatLoginTest, RefusesACallbackWithoutTheRightState) {
  int round = 0;
  // A forged state and a missing state are both refused. The fake shell counts builds across
  // rounds, so each round waits for its own build number.
  for (const std::string& query : {std::string("code=abc&state=forged"), std::string("code=abc")}) {
    ++round;
    ::testing::internal::CaptureStdout();
    auto answer = start();
    const WindowSpec popup = shell->wait_for_build(round);
    EXPECT_EQ(shell->navigate(kLabel, "https://callback.example/?" + query), false);
    const auto got = answer.get();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "微信登录状态校验失败，请重试");
    // An absent state is logged as empty, while a present one is masked.
    const char* line = query == "code=abc" ? "[wechat] state mismatch: expect=***, got=\n"
                                           : "[wechat] state mismatch: expect=***, got=***\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(state_of(popup)), std::string::npos) << out;
    EXPECT_EQ(out.find("forged"), std::string::npos) << out;
    shell->wait_for_destroyed(round);
  }
  // No refused callback ever reaches the exchange endpoint.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(WechatLoginTest, AnswersTheCallbacksRefusalWithoutAskingTheServer) {
  const struct {
    const char* extra;
    const char* error;
  } cases[] = {{"&error=access_denied", "access_denied"}, {"", "微信授权失败或已取消"}};
  int built = 0;
  for (const auto& c : cases) {
    auto answer = start();
    const std::string state = state_of(shell->wait_for_build(++built));
    // This address matches by the mark found anywhere in it, not by host and path. With the right
    // state and no code, an error parameter becomes the error text; without one, the generic
    // refusal text is returned.
    EXPECT_EQ(shell->navigate(kLabel, "https://x.example/callback.example/wechat/done?state=" +
                                          state + c.extra),
              false);
    const auto got = answer.get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
    shell->wait_for_destroyed(built);
  }
  EXPECT_TRUE(server.requests().empty());
}

// Escapes every byte, letters and digits included, as %XX with upper-case hex; "A1" becomes
// "%41%31".
std::string percent_escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const unsigned char c : text) escaped += {'%', kHex[c >> 4], kHex[c & 0x0F]};
  return escaped;
}

TEST_F(WechatLoginTest, EveryAcceptedCallbackIsExchangedButOnlyTheFirstOutcomeCounts) {
  auto answer = start();
  const std::string state = state_of(shell->wait_for_build());
  // Decoded before the comparison: escapes of the same letters match; the first pair wins.
  const std::string callback = "https://callback.example/?state=" + percent_escaped(state) +
                               "&state=other&code=first&code=second";
  // Both navigations are stopped and both are sent for exchange, yet the answer carries a single
  // outcome.
  EXPECT_EQ(shell->navigate_each(kLabel, {callback, callback}), (std::vector<bool>{false, false}));
  const auto got = answer.get();
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().uid, "w1");
  while (server.requests().size() < 2) std::this_thread::yield();
  for (const auto& request : server.requests()) {
    // Each request carries the first code value, and the first state value was the one compared,
    // so the later duplicate pairs are ignored.
    EXPECT_EQ(request.target, "/api/content/user_create_minip_pc.php?code=first");
  }
}

TEST_F(WechatLoginTest, ClosingThePopupCancels) {
  auto answer = start();
  shell->wait_for_build();
  // A close requested from the window side ends the command with the cancel text.
  shell->request_close(kLabel);
  const auto got = answer.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "用户取消登录");
}

TEST_F(WechatLoginTest, ASecondCallClosesTheFirstPopup) {
  auto first = start();
  shell->wait_for_build(1);
  // A second login started while the first popup is open closes the first one, whose command then
  // answers as cancelled. The second builds its own popup under the same label.
  auto second = start();
  const auto got = first.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "用户取消登录");
  shell->wait_for_build(2);
  const std::string state = state_of(shell->wait_for_build(2));
  EXPECT_EQ(shell->navigate(kLabel, "https://callback.example/?state=" + state + "&code=z"), false);
  const auto signed_in = second.get();
  ASSERT_TRUE(signed_in.ok()) << signed_in.error();
  EXPECT_EQ(signed_in.value().uid, "w1");
}

TEST_F(WechatLoginTest, GivesUpAfterTheWaitAndClosesThePopup) {
  ::testing::internal::CaptureStdout();
  // A 50 ms wait makes the command time out without any navigation; it asks the shell to close the
  // popup exactly once.
  auto answer = start(std::chrono::milliseconds(50));
  shell->wait_for_build();
  const auto got = answer.get();
  shell->wait_for_destroyed(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "微信登录超时，请重试");
  EXPECT_NE(out.find("[wechat] command return: timeout\n"), std::string::npos) << out;
  EXPECT_EQ(shell->close_requests(), 1);
}

TEST_F(WechatLoginTest, ReportsAPopupTheShellRefuses) {
  // The fake shell fails every build with this text, which the error carries after its prefix.
  shell->refuse_builds_with("no display");
  const auto got = start().get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "打开微信登录窗口失败: no display");
}

TEST_F(WechatLoginTest, ReportsUnusableAddressesBeforeOpeningAnything) {
  const struct {
    // A pointer to the AccountSettings member each case spoils, so one loop can test several
    // fields.
    std::string AccountSettings::*setting;
    const char* value;
    const char* error_prefix;
  } cases[] = {
      {&AccountSettings::wechat_callback_base, "not an address", "回调地址无效: "},
      {&AccountSettings::wechat_callback_base, "file:///srv/callback", "回调地址缺少 host"},
      {&AccountSettings::wechat_qrconnect_url, "::", "微信登录地址无效: "},
  };
  for (const auto& c : cases) {
    AccountSettings settings = server.settings();
    settings.*c.setting = c.value;
    // Called directly instead of through start, because it returns before any popup is built.
    // first_navigations staying empty afterwards is how the test sees that nothing was opened.
    const auto got = start_wechat_login(shell, settings);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind(c.error_prefix, 0), 0u) << got.error();
  }
  EXPECT_TRUE(shell->first_navigations().empty());
}

}  // namespace
}  // namespace orvandel
