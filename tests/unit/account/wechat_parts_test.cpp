// The pieces of the WeChat login that need no window: the state, the callback test, the slot.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "account/parsed_address.h"
#include "account/shown_text.h"
#include "account/wechat_exchange.h"
#include "account/wechat_hooks.h"
#include "account/wechat_login.h"
#include "account/wechat_result_slot.h"
#include "account/wechat_state.h"

namespace orvandel {
namespace {

// Wall-clock milliseconds since the epoch, the same clock the time part of the state is checked
// against.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(GenerateWechatState, IsTwentyFourLettersOrDigitsThenTheMillisecondsInHex) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The state's time is bracketed by readings taken just before and just after the state is made.
  const std::uint64_t before = now_ms();
  const std::string state = generate_wechat_state();
  const std::uint64_t after = now_ms();

  ASSERT_EQ(state.size(), 35u) << state;  // 11 hex digits from 2004 to 2527
  EXPECT_EQ(state.substr(0, 24).find_first_not_of(alphabet), std::string::npos) << state;
  const std::string time_part = state.substr(24);
  EXPECT_EQ(time_part.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
  // The time part has no leading zero, so its length follows from the value alone.
  EXPECT_NE(time_part[0], '0');
  const std::uint64_t millis = std::stoull(time_part, nullptr, 16);
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
}

TEST(GenerateWechatState, DrawsFromTheWholeAlphabetAndNeverRepeats) {
  std::set<char> seen;
  std::set<std::string> states;
  for (int i = 0; i < 2000; ++i) {
    const std::string state = generate_wechat_state();
    states.insert(state);
    seen.insert(state.begin(), state.begin() + 24);
  }
  // 62 is the size of the alphabet. Across 48000 drawn characters (2000 states × 24), every letter
  // and digit is expected to show up.
  EXPECT_EQ(seen.size(), 62u);
  EXPECT_EQ(states.size(), 2000u);
}

TEST(WechatPageAddress, HasItsKeysInOrderAndTheFragmentLast) {
  AccountSettings settings;
  settings.wechat_qrconnect_url = "https://open.weixin.qq.com/connect/qrconnect";
  settings.wechat_app_id = "wx0123456789abcdef";
  settings.wechat_callback_base = "https://www.example.cn";
  // The whole callback base is percent-encoded as the redirect_uri value, and the fragment comes
  // after the state.
  EXPECT_EQ(wechat_page_address(settings, "AbC123"),
            "https://open.weixin.qq.com/connect/qrconnect?appid=wx0123456789abcdef"
            "&redirect_uri=https%3A%2F%2Fwww.example.cn&response_type=code&scope=snsapi_login"
            "&state=AbC123#wechat_redirect");
}

TEST(ParseAddress, GivesHostPathAndDecodedPairs) {
  // "%2B" decodes to a plus while a bare '+' decodes to a space. first_query_value takes the
  // earlier of the two code pairs, and the fragment is not part of the query.
  const auto parsed = parse_address("https://h.example/cb/?code=a%2Bb+c&state=S&code=2#frag");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value().host, "h.example");
  EXPECT_EQ(parsed.value().path, "/cb/");
  EXPECT_EQ(first_query_value(parsed.value().query, "code"), "a+b c");
  EXPECT_EQ(first_query_value(parsed.value().query, "state"), "S");
  EXPECT_EQ(first_query_value(parsed.value().query, "error"), std::nullopt);

  const auto bare = parse_address("https://h.example");
  ASSERT_TRUE(bare.ok());
  // An address with no path reports its path as "/".
  EXPECT_EQ(bare.value().path, "/");
  // Web hosts compare in lower case, as a browser reports them; other schemes keep theirs.
  for (const auto& [address, host] : {std::pair{"HTTPS://Callback.Example/CB", "callback.example"},
                                      std::pair{"custom://MixedCase/x", "MixedCase"}}) {
    const auto cased = parse_address(address);
    ASSERT_TRUE(cased.ok()) << address;
    EXPECT_EQ(cased.value().host, host) << address;
  }
  EXPECT_EQ(parse_address("https://h.example/CB").value().path, "/CB");
  EXPECT_FALSE(parse_address("not an address").ok());
  // A file address parses but has no host, which is what lets the callback-base check refuse it.
  const auto no_host = parse_address("file:///tmp/x");
  ASSERT_TRUE(no_host.ok());
  EXPECT_FALSE(no_host.value().host.has_value());
}

TEST(IsWechatCallback, MatchesTheExpectedHostAndPathOrTheMarkAnywhere) {
  const std::string host = "callback.example", path = "/", mark = "callback.example/wechat/done";
  // Host and path must match exactly, with port and query ignored, while the mark may appear
  // anywhere in the raw text, even inside a query. A host that merely starts with the expected one
  // does not match.
  const struct {
    const char* address;
    bool callback;
  } cases[] = {
      {"https://open.weixin.qq.com/connect/qrconnect?appid=x&state=y", false},
      {"https://callback.example/", true},
      {"https://callback.example/?code=1&state=2", true},
      {"http://callback.example:8080/?code=1", true},
      {"https://callback.example/other?code=1", false},
      {"https://callback.example/wechat/done?code=1", true},
      {"https://elsewhere.example/wechat/done", false},
      {"https://elsewhere.example/callback.example/wechat/done", true},
      {"https://elsewhere.example/?next=callback.example/wechat/done", true},
      {"https://callback.example.evil/", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_address(c.address);
    // An address that does not parse is still tested, with a null parsed form, so
    // is_wechat_callback has only the raw text to go on.
    EXPECT_EQ(
        is_wechat_callback(c.address, parsed.ok() ? &parsed.value() : nullptr, host, path, mark),
        c.callback)
        << c.address;
  }
}

TEST(WechatResultSlot, DeliversExactlyOnceAmongRacingDeliverers) {
  // Fifty rounds of the same race, since one clean round proves little about a race.
  for (int round = 0; round < 50; ++round) {
    auto [sender, receiver] = OneShot<WechatLoginOutcome>::make();
    WechatResultSlot slot(std::move(sender));
    constexpr int kDeliverers = 8;
    std::latch start(kDeliverers);
    std::vector<int> delivered(kDeliverers, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDeliverers; ++i) {
      threads.emplace_back([&, i] {
        // The latch holds every thread until all eight have arrived, so the deliveries truly race.
        start.arrive_and_wait();
        delivered[i] = slot.deliver(fail("deliverer " + std::to_string(i))) ? 1 : 0;
      });
    }
    for (auto& t : threads) t.join();
    int winners = 0, winner = -1;
    for (int i = 0; i < kDeliverers; ++i) {
      winners += delivered[i];
      if (delivered[i]) winner = i;
    }
    ASSERT_EQ(winners, 1);
    auto got = receiver.recv_for(std::chrono::seconds(0));
    ASSERT_EQ(got.status, RecvStatus::Value);
    // The receiver must hold exactly the outcome of the one thread whose deliver returned true.
    EXPECT_EQ(got.value->error(), "deliverer " + std::to_string(winner));
  }
}

// A value whose move fails, standing in for a deliverer interrupted while it holds the lock.
struct FragileOutcome {
  bool break_on_move = false;
  FragileOutcome() = default;
  explicit FragileOutcome(bool breaks) : break_on_move(breaks) {}
  FragileOutcome(const FragileOutcome&) = default;
  // Throws when moved from a breaking value, which happens while deliver holds the slot's lock.
  FragileOutcome(FragileOutcome&& other) : break_on_move(other.break_on_move) {
    if (break_on_move) throw std::runtime_error("interrupted");
  }
  FragileOutcome& operator=(FragileOutcome&&) = default;
};

TEST(WechatResultSlot, AFailureInsideTheLockStopsEveryLaterDelivery) {
  auto [sender, receiver] = OneShot<FragileOutcome>::make();
  ResultSlot<FragileOutcome> slot(std::move(sender));
  // The throwing move leaves the slot closed, so the next, ordinary delivery is refused too and
  // nothing reaches the receiver.
  EXPECT_FALSE(slot.deliver(FragileOutcome(true)));
  EXPECT_FALSE(slot.deliver(FragileOutcome(false)));
  EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(1)).status, RecvStatus::TimedOut);
}

TEST(WechatResultSlot, DropsADeliveryNobodyWaitsFor) {
  auto channel = OneShot<WechatLoginOutcome>::make();
  WechatResultSlot slot(std::move(channel.first));
  { auto gone = std::move(channel.second); }
  EXPECT_TRUE(slot.deliver(fail("late")));
  EXPECT_FALSE(slot.deliver(fail("later")));
}

TEST(ShownError, MasksTheReplyAfterTheBodyMark) {
  // Everything after the body mark is masked. In a JSON parse message the quoted text after "last
  // read" is masked too, since it repeats part of the body. Text with no mark passes through
  // unchanged.
  EXPECT_EQ(shown_error("服务器错误: 500 Internal Server Error; body={\"token\":\"t\"}"),
            "服务器错误: 500 Internal Server Error; body=***");
  EXPECT_EQ(
      shown_error("响应解析失败: [json.exception.parse_error.101] parse error at line 1, column 2: "
                  "syntax error while parsing value - invalid literal; last read: 'tk-9'; "
                  "expected end of input; body=tk-9"),
      "响应解析失败: [json.exception.parse_error.101] parse error at line 1, column 2: "
      "syntax error while parsing value - invalid literal; last read: ***; body=***");
  EXPECT_EQ(shown_error("用户取消登录"), "用户取消登录");
}

}  // namespace
}  // namespace orvandel
