/*
 * Tests command dispatch by name through dispatch_command. The Call helper builds a CommandCall
 * whose answer slot forwards its ok flag and value into a one-shot channel, then waits on the
 * receiving end, so a test can tell an answered call from one whose slot was dropped unanswered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "commands/command_call.h"
#include "runtime/one_shot.h"

namespace orvandel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct Answer {
  bool ok;
  json value;
};

// Sends a call through the dispatcher and waits for the answer its task delivers.
class Call {
 public:
  Call(std::string name, json args) {
    auto [tx, rx] = OneShot<Answer>::make();
    // The callback holds the sender through a shared pointer; when the dispatcher drops the slot
    // without calling it, the receiver sees SenderDropped.
    auto sender = std::make_shared<OneShot<Answer>::Sender>(std::move(tx));
    receiver_ = std::make_unique<OneShot<Answer>::Receiver>(std::move(rx));
    auto slot = std::make_shared<AnswerSlot>([sender](bool ok, json value) {
      sender->send({ok, std::move(value)});
    });
    handled_ = dispatch_command(CommandCall{std::move(name), std::move(args), slot, nullptr});
  }
  bool handled() const { return handled_; }
  // The answer is sent from a task, so it may arrive after the constructor returns; the wait gives
  // up after 30 seconds.
  Received<Answer> answer() { return receiver_->recv_for(30s); }

 private:
  bool handled_ = false;
  std::unique_ptr<OneShot<Answer>::Receiver> receiver_;
};

TEST(Dispatcher, NamesAreComparedByteForByte) {
  // A change of case, a space, a hyphen or an empty name means no match.
  for (const char* name :
       {"Open_External_Url", "open_external_url ", " open_external_url", "open-external-url", ""}) {
    Call call(name, {{"url", "https://example.org"}});
    EXPECT_FALSE(call.handled()) << name;
    // Unknown calls are left unanswered for the shell: the slot is dropped without a word.
    EXPECT_EQ(call.answer().status, RecvStatus::SenderDropped) << name;
  }
}

// Argument errors do not make dispatch refuse the call: it is handled, and the slot gets ok false
// with the message as a JSON string.
TEST(Dispatcher, ArgumentErrorsAnswerTheCallFromTheTask) {
  struct Case {
    json args;
    const char* error;
  } cases[] = {
      {json::object(),
       "invalid argument url of command open_external_url: open_external_url misses the required "
       "key url"},
      {{{"url", 5}},
       "invalid argument url of command open_external_url: type must be string, but is number"},
  };
  for (const auto& c : cases) {
    Call call("open_external_url", c.args);
    ASSERT_TRUE(call.handled());
    auto got = call.answer();
    ASSERT_EQ(got.status, RecvStatus::Value);
    EXPECT_FALSE(got.value->ok);
    EXPECT_EQ(got.value->value, json(c.error));
  }
}

TEST(Dispatcher, BodyFailureIsPassedOnUnchanged) {
  // The extra key is ignored, the ftp link reaches the command body, and the body's own error
  // message comes back unchanged.
  Call call("open_external_url", {{"url", "ftp://example.org"}, {"ignored", true}});
  auto got = call.answer();
  ASSERT_EQ(got.status, RecvStatus::Value);
  EXPECT_FALSE(got.value->ok);
  EXPECT_EQ(got.value->value, json("仅支持 http/https 链接"));
}

}  // namespace
}  // namespace orvandel
