#pragma once
// One-shot channel: one value from one sender to one receiver. The receiver waits with a time-out
// and learns whether it got the value, ran out of time, or the sender went away without sending.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvandel {

enum class RecvStatus { Value, TimedOut, SenderDropped };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // set exactly when status is Value
};

template <class T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_gone = false;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      release();
      state_ = std::move(other.state_);
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { release(); }

    // Delivers the value; the sender is spent afterwards. A second send does nothing.
    void send(T value) {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->value = std::move(value);
        state_->sender_gone = true;
      }
      state_->changed.notify_all();
      state_.reset();
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void release() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_gone = true;
      }
      state_->changed.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    template <class Rep, class Period>
    Received<T> recv_for(std::chrono::duration<Rep, Period> limit) {
      std::unique_lock lock(state_->mutex);
      bool settled = state_->changed.wait_for(
          lock, limit, [this] { return state_->value.has_value() || state_->sender_gone; });
      if (state_->value) {
        Received<T> got{RecvStatus::Value, std::move(state_->value)};
        state_->value.reset();
        return got;
      }
      return {settled ? RecvStatus::SenderDropped : RecvStatus::TimedOut, std::nullopt};
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace orvandel
