// The mail login and the user refresh against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <string>

#include "account/mail_login.h"
#include "account/md5.h"
#include "account/post_form.h"
#include "loopback_server.h"

namespace orvandel {
namespace {

using testing::CannedReply;
using testing::LoopbackServer;

// With error set, only the error text is compared; otherwise uid, token and nick name must all
// match exactly.
struct Expected {
  const char* uid = nullptr;
  const char* token = nullptr;
  const char* nick_name = nullptr;
  const char* error = nullptr;  // set for a failure
};

// where is printed with each failed assertion so the table case can be found. ASSERT returns only
// from this helper, so the calling loop goes on to the next case.
void expect_outcome(const Outcome<UserAuthState>& got, const Expected& want,
                    const std::string& where) {
  if (want.error != nullptr) {
    ASSERT_FALSE(got.ok()) << where;
    EXPECT_EQ(got.error(), want.error) << where;
    return;
  }
  // The streamed message is evaluated only when the assertion fails, so error() is read only on a
  // failed outcome.
  ASSERT_TRUE(got.ok()) << where << ": " << got.error();
  EXPECT_EQ(got.value().uid, want.uid) << where;
  EXPECT_EQ(got.value().token, want.token) << where;
  EXPECT_EQ(got.value().nickName, want.nick_name) << where;
}

// Each test gets its own server, started before the test body runs.
class AccountServerTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }
  LoopbackServer server;
};

// succ passes as 1, "1", true, "true" or " SUCCESS\n", but not as "yes", 1.0 or 0. A missing or
// null nickName becomes "用户" plus the uid, while an empty one stays empty. An invalid UTF-8 byte
// becomes U+FFFD. Any status other than 200 fails even with a good body, and 599 gets a
// placeholder reason.
TEST_F(AccountServerTest, MailLoginJudgesEachReply) {
  const struct {
    CannedReply reply;
    Expected want;
  } cases[] = {
      {{200, R"({"succ":1,"user":{"uid":10001,"token":"tk-1","nickName":"小明"}})"},
       {"10001", "tk-1", "小明"}},
      {{200, R"({"succ":"true","user":{"uid":"7","token":"t"}})"}, {"7", "t", "用户7"}},
      {{200, R"({"succ":" SUCCESS\n","user":{"uid":"7","token":"t","nickName":""}})"},
       {"7", "t", ""}},
      {{200, R"({"succ":true,"user":{"uid":10001,"token":"t","nickName":null}})"},
       {"10001", "t", "用户10001"}},
      {{200, "{\"succ\":\"1\",\"user\":{\"uid\":\"7\",\"token\":\"t\",\"nickName\":\"a\xFF\"}}"},
       {"7", "t", "a\xEF\xBF\xBD"}},
      {{200, R"({"succ":"yes","user":{"uid":"7","token":"t"}})"},
       {.error = "登录失败，请检查邮箱和密码"}},
      {{200, R"({"succ":1.0,"msg":"ok"})"}, {.error = "登录失败，请检查邮箱和密码"}},
      {{200, R"({"succ":0,"msg":"密码错误"})"}, {.error = "登录失败，请检查邮箱和密码"}},
      {{200, R"([{"succ":1}])"}, {.error = "登录失败，请检查邮箱和密码"}},
      {{200, R"({"succ":1})"}, {.error = "登录返回缺少 user"}},
      {{200, R"({"succ":1,"user":null})"}, {.error = "缺少 uid"}},
      {{200, R"({"succ":1,"user":{"uid":"7"}})"}, {.error = "缺少 token"}},
      {{500, R"({"succ":1,"user":{"uid":"7","token":"t"}})"},
       {.error = "服务器错误: 500 Internal Server Error"}},
      {{404, "", "text/html"}, {.error = "服务器错误: 404 Not Found"}},
      {{599, "{}"}, {.error = "服务器错误: 599 <unknown status code>"}},
  };
  // The cases share one server, and the reply is replaced before each login.
  for (const auto& c : cases) {
    server.reply_with(c.reply);
    expect_outcome(login_with_mail("a@b.cn", "secret-pw", server.settings()), c.want, c.reply.body);
  }
}

TEST_F(AccountServerTest, MailLoginReportsABodyThatIsNotJson) {
  // HTML, an empty body and valid JSON followed by extra text are all rejected. Only the prefix
  // and a position in the message are checked, not the parser's exact wording.
  for (const char* body : {"<html><body>502</body></html>", "", "{\"succ\":1} trailing"}) {
    server.reply_with({200, body, "text/html"});
    const auto got = login_with_mail("a@b.cn", "pw", server.settings());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().rfind("响应解析失败: ", 0), 0u) << got.error();
    EXPECT_NE(got.error().find("line 1, column"), std::string::npos) << got.error();
  }
}

TEST_F(AccountServerTest, MailLoginSendsTheFormInOrderWithTheDigestAndLogsNothing) {
  server.reply_with({200, R"({"succ":1,"user":{"uid":"1","token":"t"}})"});
  ::testing::internal::CaptureStdout();
  // The mail and password carry leading, inner and trailing spaces, plus & and =, so the test
  // shows they are sent untrimmed and form-encoded.
  const auto got = login_with_mail(" a b@c.cn ", "  p&w=1 ", server.settings());
  // Login must print nothing to stdout, so no credential reaches the log.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(got.ok()) << got.error();

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/content/user_create_mail.php");
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  // The secret is the lower-case MD5 of the raw mail, the raw password and the test salt, joined
  // in that order.
  const std::string secret = md5_lower(std::string(" a b@c.cn ") + "  p&w=1 " + testing::kTestSalt);
  // Spaces encode as +, and @, & and = as percent escapes; the fields go in the order mail,
  // password, secret.
  EXPECT_EQ(requests[0].body, "mail=+a+b%40c.cn+&password=++p%26w%3D1+&secret=" + secret);
}

// Empty or whitespace-only arguments are refused, including tabs, newlines and the ideographic
// space U+3000.
TEST_F(AccountServerTest, BlankArgumentsSendNothing) {
  const struct {
    const char* first;
    const char* second;
    bool mail;
  } cases[] = {
      {"", "pw", true},  {"   ", "pw", true}, {"a@b.cn", "", true},    {"a@b.cn", "\t\n ", true},
      {"", "tk", false}, {"7", " ", false},   {"\u3000", "tk", false},
  };
  for (const auto& c : cases) {
    const auto got = c.mail ? login_with_mail(c.first, c.second, server.settings())
                            : fetch_user_info(c.first, c.second, server.settings());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.mail ? "邮箱和密码不能为空" : "uid/token 不能为空");
  }
  // None of the cases may reach the server.
  EXPECT_TRUE(server.requests().empty());
}

// The reply's uid and token are ignored, and the result keeps the ones sent. A blank nickName
// falls back to the sent uid, but a missing one falls back to the reply's uid. On a failure the
// reply is echoed re-serialised, with keys sorted and spaces removed.
TEST_F(AccountServerTest, FetchUserInfoJudgesEachReply) {
  const struct {
    CannedReply reply;
    Expected want;
  } cases[] = {
      {{200, R"({"succ":1,"user":{"uid":"999","token":"other","nickName":"阿强"}})"},
       {"10001", "tk-1", "阿强"}},
      {{200, R"({"succ":1,"user":{"uid":"999","token":"other","nickName":" "}})"},
       {"10001", "tk-1", "用户10001"}},
      {{200, R"({"succ":1,"user":{"uid":"999","token":"other"}})"}, {"10001", "tk-1", "用户999"}},
      {{200, R"({"succ":1})"}, {.error = "返回缺少 user"}},
      {{200, R"({"succ":1,"user":null})"}, {.error = "缺少 uid"}},
      {{200, R"({"succ":1,"user":{"uid":"999"}})"}, {.error = "缺少 token"}},
      {{200, R"({"succ":0, "msg":"token 已过期"})"},
       {.error = R"(获取用户信息失败: {"msg":"token 已过期","succ":0})"}},
      {{200, R"([1, "a"])"}, {.error = R"(获取用户信息失败: [1,"a"])"}},
      {{200, "null"}, {.error = "获取用户信息失败: null"}},
      {{500, R"({"succ":1})"}, {.error = "服务器错误: 500 Internal Server Error"}},
  };
  for (const auto& c : cases) {
    server.reply_with(c.reply);
    expect_outcome(fetch_user_info("10001", "tk-1", server.settings()), c.want, c.reply.body);
  }
  const auto requests = server.requests();
  // Every case sends the same uid and token, so the first request stands for all of them.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/api/content/user_get.php");
  EXPECT_EQ(requests[0].body, "uid=10001&token=tk-1");
}

TEST_F(AccountServerTest, FetchUserInfoLogsOneMaskedLine) {
  server.reply_with({200, R"({"succ":1,"user":{"uid":"1","token":"server-token-xyz"}})"});
  ::testing::internal::CaptureStdout();
  const auto got = fetch_user_info("1", "request-token-abc", server.settings());
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(got.ok()) << got.error();
  // Exactly one line is printed, with the raw reply masked as ***, so neither token appears in the
  // output.
  EXPECT_EQ(out, "[user_get] raw response json: ***\n");
}

TEST(PostForm, ReportsARequestThatCannotBeSent) {
  std::string url;
  {
    // The server is started and then destroyed within this scope, so its address is known but
    // nothing listens on it any more.
    LoopbackServer gone;
    gone.start();
    url = gone.base_url() + "/x";
  }  // the port is closed again
  const auto got = post_form(url, {{"a", "1"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("请求失败: ", 0), 0u) << got.error();
  // The prefix must be followed by a cause rather than left bare.
  EXPECT_GT(got.error().size(), std::string("请求失败: ").size());
}

TEST(PostForm, ReportsABodyCutShort) {
  LoopbackServer server;
  server.server().Post("/cut", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(100, "application/json",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    // Only 9 of the 100 promised bytes are sent, and returning
                                    // false ends the response, so the client sees a body shorter
                                    // than its stated length.
                                    sink.write("{\"succ\":1", 9);
                                    return false;
                                  });
  });
  server.start();
  const auto got = post_form(server.base_url() + "/cut", {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("读取响应失败: ", 0), 0u) << got.error();
}

TEST(PostForm, StopsReadingABodyTooLargeForAnyReply) {
  LoopbackServer server;
  // 17u << 20 is 17 MiB of spaces before valid JSON. The body exceeds the 16 MiB limit, so reading
  // stops before any parsing.
  server.reply_with({200, std::string(17u << 20, ' ') + "{}"});
  server.start();
  const auto got = post_form(server.base_url() + "/huge", {});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "读取响应失败: response body larger than 16 MiB");
}

// A self-signed certificate must fail verification during the handshake. The error therefore names
// the certificate, and the server never records a request.
TEST(PostForm, RefusesAServerWhoseCertificateNoRootVouchesFor) {
  const testing::SelfSignedCertificate certificate;
  LoopbackServer server(certificate.cert, certificate.key);
  server.reply_with({200, R"({"succ":1,"user":{"uid":"1","token":"t"}})"});
  server.start();
  const auto got = login_with_mail("a@b.cn", "pw", server.settings());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("请求失败: ", 0), 0u) << got.error();
  EXPECT_NE(got.error().find("certificate"), std::string::npos) << got.error();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace orvandel
