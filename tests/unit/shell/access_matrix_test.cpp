/*
 * Checks which caller may reach which named call through the channel router. The grant comes from
 * the compiled capability definition, the service table holds only fs:exists, and the command
 * handler knows only open_external_url. Each call first asks the router for a refusal and delivers
 * the message only when none comes back, and run counters tell a refusal from a real run. The
 * tests vary the window, the own-page flag and the origin, and they check the exact error texts,
 * including how long names are cut.
 */
#include <gtest/gtest.h>

#include <optional>

#include "shell/channel/router.h"

namespace orvandel {
namespace {

class AccessMatrix : public ::testing::Test {
 protected:
  // value() takes for granted that building the grant from the compiled definition succeeds.
  AccessMatrix() : grant_(build_capability_grant(compiled_capability_definition()).value()) {
    services_.add_sync("fs:exists", [this](const ServiceCall&) {
      ++service_runs_;
      return Reply::of(true);
    });
  }

  // Checks and runs one call as the channel does, and gives back its answer (every call here is
  // answered before deliver returns).
  Reply call(const std::string& name, const Caller& caller) {
    // A fresh router is built for each call. Its handler returns false for any other name, and the
    // second test expects such names to come back as not found.
    ChannelRouter router(
        grant_, services_,
        [this](CommandCall command) {
          if (command.name != "open_external_url") return false;
          ++command_runs_;
          command.answer->resolve(nullptr);
          return true;
        },
        nullptr);
    std::optional<Reply> got;
    IncomingMessage message;
    message.name = name;
    // The refusal check comes before delivery, so a refused call never reaches a service or a
    // command and the counters stay unchanged.
    if (auto refused = router.refusal(name, caller))
      got = Reply::failure(*refused);
    else
      router.deliver(std::move(message), caller, [&](Reply reply) { got = std::move(reply); });
    // Every path here answers before returning. A missing reply fails the expectation and gives a
    // placeholder failure, so the loop can go on.
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Reply::failure("no answer"));
  }

  CapabilityGrant grant_;
  ServiceTable services_;
  int service_runs_ = 0;
  int command_runs_ = 0;
};

TEST_F(AccessMatrix, OnlyOwnPagesInWindowMainReachServicesAndCommands) {
  struct Page {
    bool own;
    const char* origin;
  };
  const Page pages[] = {{true, "app://localhost"}, {false, "http://127.0.0.1:8000"}};
  for (const char* window : {"main", "wechat-login"}) {
    for (const auto& page : pages) {
      const Caller caller{window, window, page.own, page.origin};
      // Of the four window and page pairs, only the own page in main is trusted.
      const bool trusted = page.own && std::string(window) == "main";
      const std::string where = std::string(window) + " " + page.origin;

      int services_before = service_runs_;
      Reply allowed = call("fs:exists", caller);
      EXPECT_EQ(allowed.kind == Reply::Kind::Value, trusted) << where;
      EXPECT_EQ(service_runs_ - services_before, trusted ? 1 : 0) << where;
      if (!trusted) {
        EXPECT_EQ(allowed.error, "fs:exists refused: not allowed for this page or window");
      }

      // fs:remove is refused even for the trusted pair, so being trusted does not widen what the
      // grant allows.
      Reply not_allowed = call("fs:remove", caller);
      EXPECT_EQ(not_allowed.error, "fs:remove refused: not allowed for this page or window")
          << where;

      int commands_before = command_runs_;
      Reply own = call("open_external_url", caller);
      EXPECT_EQ(command_runs_ - commands_before, trusted ? 1 : 0) << where;
      if (trusted) {
        EXPECT_EQ(own.kind, Reply::Kind::Value);
      } else {
        EXPECT_EQ(own.error, "open_external_url refused: not allowed for this page or window")
            << where;
      }
    }
  }
}

TEST_F(AccessMatrix, AllowedButNotProvidedAndUnknownCommandsAnswerWithTheirTexts) {
  const Caller trusted{"main", "main", true, "app://localhost"};
  // tray:new passes the checks but has no provider in this table. The case-changed command name
  // passes too, but the handler does not know it.
  EXPECT_EQ(call("tray:new", trusted).error, "tray:new is not available here");
  EXPECT_EQ(call("Open_External_Url", trusted).error, "command Open_External_Url not found");
  // An unknown name from an untrusted page is refused, not reported as missing.
  const Caller remote{"main", "main", false, "http://127.0.0.1:1"};
  EXPECT_EQ(call("no_such_command", remote).error,
            "no_such_command refused: not allowed for this page or window");
}

// A name of any length from the page is echoed with its first 200 characters and "…".
TEST_F(AccessMatrix, LongNamesAreEchoedCut) {
  const Caller trusted{"main", "main", true, "app://localhost"};
  const Caller popup{"wechat-login", "wechat-login", false, "https://open.weixin.qq.com"};
  std::string wide;
  // Each of these characters takes three bytes in UTF-8, so 201 of them make 603 bytes, and a cut
  // at 200 characters keeps the first 600 bytes.
  for (int i = 0; i < 201; ++i) wide += "命";
  // 32u << 20 gives a 32 MiB name, far past the 200-character cut.
  const std::string long_ascii(32u << 20, 'a');
  const std::string long_wide = wide + std::string((32u << 20) - wide.size(), 'x');
  const std::string cut_ascii = std::string(200, 'a') + "…";
  const std::string cut_wide = wide.substr(0, 200 * 3) + "…";
  const struct {
    const std::string* name;
    const Caller* caller;
    std::string error;
  } cases[] = {
      {&long_ascii, &trusted, "command " + cut_ascii + " not found"},
      {&long_wide, &trusted, "command " + cut_wide + " not found"},
      {&long_ascii, &popup, cut_ascii + " refused: not allowed for this page or window"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(*c.name, *c.caller).error, c.error) << c.caller->window_label;
  }
  const std::string long_operation = "fs:" + long_ascii;
  // The cut counts the whole name: "fs:" uses 3 of the 200 characters, which leaves 197 a's before
  // the ellipsis.
  EXPECT_EQ(call(long_operation, trusted).error,
            "fs:" + std::string(197, 'a') + "… refused: not allowed for this page or window");
}

TEST_F(AccessMatrix, AClaimedOriginDoesNotMakeAPageOwn) {
  // Only the shell's own judgement (own_page) counts; the origin text alone grants nothing.
  const Caller claimed{"main", "main", false, "app://localhost"};
  EXPECT_EQ(call("fs:exists", claimed).kind, Reply::Kind::Error);
  // The counter stays at 0, so the refused call never reached the service.
  EXPECT_EQ(service_runs_, 0);
}

}  // namespace
}  // namespace orvandel
