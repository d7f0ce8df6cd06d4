#pragma once
// One call of the program's own commands, as the shell hands it to the dispatcher.
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/app_handle.h"

namespace orvandel {

// One-shot answer of a call: the first resolve or reject counts, later ones are dropped.
// The sink carries the answer back to the page; it may be called from any thread.
class AnswerSlot {
 public:
  using Sink = std::function<void(bool ok, nlohmann::ordered_json value)>;
  explicit AnswerSlot(Sink sink) : sink_(std::move(sink)) {}

  // Ordered: records such as the user record keep their members in the order they were written.
  void resolve(nlohmann::ordered_json value) { deliver(true, std::move(value)); }
  // The error travels as one JSON string.
  void reject(std::string text) { deliver(false, nlohmann::ordered_json(std::move(text))); }
  bool answered() const { return used_.load(); }

 private:
  void deliver(bool ok, nlohmann::ordered_json value) {
    if (used_.exchange(true)) return;
    sink_(ok, std::move(value));
  }
  std::atomic<bool> used_{false};
  Sink sink_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // what the page sent as the argument object
  std::shared_ptr<AnswerSlot> answer;
  std::shared_ptr<AppHandle> app;
};

// True when the name is one of our commands (the call is then answered, now or by a task);
// false leaves the call unanswered for the shell's not-found answer.
bool dispatch_command(CommandCall call);

}  // namespace orvandel
