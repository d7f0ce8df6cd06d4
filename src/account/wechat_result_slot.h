#pragma once
// The meeting point of one WeChat login: whoever takes the sender out first delivers the outcome,
// so at most one outcome ever reaches the waiting command.
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "account/user_auth_state.h"
#include "common/outcome.h"
#include "runtime/one_shot.h"

namespace orvandel {

template <class T>
class ResultSlot {
 public:
  explicit ResultSlot(typename OneShot<T>::Sender sender) : sender_(std::move(sender)) {}

  // Takes the lock; unless a holder failed inside it earlier, takes the sender out and sends.
  // A send into a channel nobody waits on is dropped silently. True when this call delivered.
  bool deliver(T outcome) {
    std::lock_guard lock(mutex_);
    if (failed_ || !sender_) return false;
    try {
      sender_->send(std::move(outcome));
      sender_.reset();
      return true;
    } catch (...) {
      // Whatever half-done state the failure left, nobody delivers after it; the command then
      // ends by its time-out.
      failed_ = true;
      return false;
    }
  }

 private:
  std::mutex mutex_;
  bool failed_ = false;
  std::optional<typename OneShot<T>::Sender> sender_;
};

using WechatLoginOutcome = Outcome<UserAuthState>;
using WechatResultSlot = ResultSlot<WechatLoginOutcome>;

}  // namespace orvandel
