// The code exchange against a real endpoint on loopback.
#include "account/wechat_exchange.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "loopback_server.h"

namespace orvandel {
namespace {

using testing::CannedReply;
using testing::LoopbackServer;

// Starts the loopback server before each test. Each test sets its canned reply with reply_with and
// reads what arrived through requests.
class WechatExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  LoopbackServer server;
};

TEST_F(WechatExchangeTest, JudgesEachReply) {
  // Each row pairs a canned reply with the expected outcome: a uid and nickName on success, or a
  // null uid and the exact error text.
  const struct {
    CannedReply reply;
    const char* uid;  // null for a failure
    // The rows show several rules. succ counts as the string shown or as 1, but not as 0 or false.
    // A numeric uid is read as text. A missing nickName falls back to text built from the uid,
    // while an empty one stays empty. message wins over msg even when it is empty, a null message
    // falls back to msg, and a numeric message comes out as its digits. A 500 status reports the
    // status and the body whatever the body says.
    const char* nick_name_or_error;
  } cases[] = {
      {{200, R"({"succ":"success","user":{"uid":5,"token":"t","nickName":""}})"}, "5", ""},
      {{200, R"({"succ":1,"user":{"uid":"5","token":"t"}})"}, "5", "用户5"},
      {{200, R"({"succ":1})"}, nullptr, "登录返回缺少 user"},
      {{200, R"({"succ":1,"user":null})"}, nullptr, "缺少 uid"},
      {{200, R"({"succ":1,"user":{"uid":"5"}})"}, nullptr, "缺少 token"},
      {{200, R"({"succ":0,"message":"授权码已过期","msg":"other"})"}, nullptr, "授权码已过期"},
      {{200, R"({"succ":0,"message":"","msg":"other"})"}, nullptr, ""},
      {{200, R"({"succ":0,"message":null,"msg":"仅 msg"})"}, nullptr, "仅 msg"},
      {{200, R"({"succ":0,"message":40029})"}, nullptr, "40029"},
      {{200, R"({"succ":false})"}, nullptr, "微信登录失败"},
      {{200, R"(["succ"])"}, nullptr, "微信登录失败"},
      {{500, R"({"succ":1})"},
       nullptr,
       R"(服务器错误: 500 Internal Server Error; body={"succ":1})"},
  };
  // Every case reuses the fixture's one server, so each round replaces the previous reply before
  // making its call.
  for (const auto& c : cases) {
    server.reply_with(c.reply);
    const auto got = login_with_wechat_code("code-1", server.settings());
    if (c.uid == nullptr) {
      ASSERT_FALSE(got.ok()) << c.reply.body;
      EXPECT_EQ(got.error(), c.nick_name_or_error) << c.reply.body;
    } else {
      ASSERT_TRUE(got.ok()) << c.reply.body << ": " << got.error();
      EXPECT_EQ(got.value().uid, c.uid);
      EXPECT_EQ(got.value().nickName, c.nick_name_or_error);
    }
  }
}

TEST_F(WechatExchangeTest, ReportsABodyThatIsNotJsonWithTheBody) {
  // With status 200 and an HTML body the failure comes from parsing, and login_with_wechat_code
  // returns the raw body after the body mark.
  server.reply_with({200, "<html>维护中</html>", "text/html"});
  const auto got = login_with_wechat_code("c", server.settings());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("响应解析失败: ", 0), 0u) << got.error();
  EXPECT_NE(got.error().find("; body=<html>维护中</html>"), std::string::npos) << got.error();
}

TEST_F(WechatExchangeTest, SendsTheCodePercentEncodedAndLogsItMasked) {
  server.reply_with({200, R"({"succ":0,"msg":"bad\ncode"})"});
  ::testing::internal::CaptureStdout();
  // An empty code still sends a request, with an empty code value.
  login_with_wechat_code("", server.settings());
  login_with_wechat_code("a b/码~", server.settings());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/content/user_create_minip_pc.php?code=");
  // The space, the slash and each UTF-8 byte of the non-ASCII letter are escaped, while the tilde
  // stays as an unreserved character.
  EXPECT_EQ(requests[1].target, "/api/content/user_create_minip_pc.php?code=a%20b%2F%E7%A0%81~");
  const std::string address = server.settings().wechat_exchange_url;
  // Each line masks the code, the body and the JSON, and the newline in the server's msg is logged
  // as an escape. So each exchange writes exactly these six lines, and the logs of the two calls
  // are identical.
  const std::string one_exchange = "[wechat] backend request: " + address +
                                   "?code=***\n"
                                   "[wechat] backend http status: 200 OK\n"
                                   "[wechat] backend raw body: ***\n"
                                   "[wechat] backend json: ***\n"
                                   "[wechat] backend succ: false\n"
                                   "[wechat] login failed: bad\\x0acode\n";
  EXPECT_EQ(out, one_exchange + one_exchange);
}

TEST_F(WechatExchangeTest, MasksTheReplyInTheFinalLine) {
  server.reply_with({502, R"({"token":"leaky-token"})"});
  // wechat_exchange_task hands its outcome to the slot instead of returning it. The receiver is
  // read with zero wait because the delivery has already happened when the task returns.
  auto [sender, receiver] = OneShot<WechatLoginOutcome>::make();
  auto slot = std::make_shared<WechatResultSlot>(std::move(sender));
  ::testing::internal::CaptureStdout();
  wechat_exchange_task(std::string("the-code"), std::nullopt, nullptr, slot, server.settings());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto got = receiver.recv_for(std::chrono::seconds(0));
  ASSERT_EQ(got.status, RecvStatus::Value);
  // The page is shown what the log writes: the reply, which carries a token, is masked.
  EXPECT_EQ(got.value->error(), "服务器错误: 502 Bad Gateway; body=***");
  EXPECT_NE(
      out.find("[wechat] final result: failed, error=服务器错误: 502 Bad Gateway; body=***\n"),
      std::string::npos)
      << out;
  // Neither the token carried in the body nor the code may appear anywhere in the log.
  EXPECT_EQ(out.find("leaky-token"), std::string::npos) << out;
  EXPECT_EQ(out.find("the-code"), std::string::npos) << out;
}

// A port that accepts connections (the kernel completes them) but never answers.
class SilentPort {
 public:
  // Bound to port zero on loopback and listening, so the kernel completes handshakes into the
  // backlog although nothing ever calls accept; the chosen port is read back with getsockname.
  SilentPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 4);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(FetchJson, GivesUpOnAReplyThatNeverComes) {
  const SilentPort silent;
  // fetch_json gets no settings here, so the bound it stops at is its own. The test checks only
  // the request-failure prefix and the timed out text, not how long the call took.
  const auto got = fetch_json("http://127.0.0.1:" + std::to_string(silent.port()) + "/x?code=1");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("请求失败: ", 0), 0u) << got.error();
  EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
}

}  // namespace
}  // namespace orvandel
