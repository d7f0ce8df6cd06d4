// Mail login and refresh against a server that trickles its reply a byte a second: each gives up
// at the whole-request bound with the text of the stage it reached, instead of waiting as long as
// the server likes.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "account/mail_login.h"
#include "loopback_server.h"
#include "trickling_server.h"

namespace orvandel {
namespace {

constexpr const char* kReply = R"({"succ":1,"user":{"uid":"1","token":"t","nickName":"n"}})";

std::string head_for(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n";
}

struct Trickle {
  const char* name;
  bool mail_login;  // else the refresh
  bool head_first;  // the head goes out at once and the body trickles; else the head trickles
  const char* prefix;
};

void PrintTo(const Trickle& trickle, std::ostream* out) { *out << trickle.name; }

class RequestTimeOut : public ::testing::TestWithParam<Trickle> {};

TEST_P(RequestTimeOut, EndsAtTheBoundWithTheStageReached) {
  const Trickle& c = GetParam();
  // Whole, either reply takes longer than a minute, so a missing bound fails the test by success.
  const std::string body = std::string(kReply) + std::string(20, ' ');
  const testing::TricklingServer server(c.head_first ? head_for(body) : "",
                                        c.head_first ? body : head_for(body) + body);
  const AccountSettings settings = testing::settings_under(server.base_url());
  const auto got = c.mail_login ? login_with_mail("a@b.cn", "pw", settings)
                                : fetch_user_info("1", "t", settings);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind(c.prefix, 0), 0u) << got.error();
  // libcurl names the bound it stopped at: "Operation timed out after 20001 milliseconds …".
  std::smatch after;
  ASSERT_TRUE(std::regex_search(got.error(), after, std::regex("timed out after (\\d+) milli")))
      << got.error();
  const long waited_ms = std::stol(after[1]);
  EXPECT_GE(waited_ms, 20'000) << got.error();
  EXPECT_LT(waited_ms, 21'000) << got.error();
}

INSTANTIATE_TEST_SUITE_P(
    AccountCommands, RequestTimeOut,
    ::testing::Values(Trickle{"MailLoginBodyTrickles", true, true, "读取响应失败: "},
                      Trickle{"MailLoginHeadTrickles", true, false, "请求失败: "},
                      Trickle{"RefreshBodyTrickles", false, true, "读取响应失败: "},
                      Trickle{"RefreshHeadTrickles", false, false, "请求失败: "}),
    [](const ::testing::TestParamInfo<Trickle>& trickle) {
      return std::string(trickle.param.name);
    });

}  // namespace
}  // namespace orvandel
