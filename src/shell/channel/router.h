#pragma once
// Routes one call from a page: the access check first, then a shell service or the program's own
// command dispatcher. A refused call is answered at once and nothing of it runs, not even the
// reading of its body.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.h"
#include "shell/channel/message.h"
#include "shell/grant/access.h"

namespace orvandel {

struct ServiceCall {
  std::string operation;
  nlohmann::json args;
  std::vector<std::uint8_t> bytes;
  Caller caller;
  ReplyFn reply;
};

using ServiceHandler = std::function<void(ServiceCall call)>;

// The shell operations this platform layer provides, by operation key ("fs:exists").
class ServiceTable {
 public:
  void add(std::string operation, ServiceHandler handler);
  // For handlers that answer before they return.
  void add_sync(std::string operation, std::function<Reply(const ServiceCall&)> handler);
  const ServiceHandler* find(std::string_view operation) const;

 private:
  std::map<std::string, ServiceHandler, std::less<>> handlers_;
};

// Shell operations are named "service:operation"; our own command names never hold a colon.
bool is_shell_operation(std::string_view name);
std::string not_available_text(std::string_view operation);

class ChannelRouter {
 public:
  using Dispatch = std::function<bool(CommandCall)>;
  ChannelRouter(const CapabilityGrant& grant, const ServiceTable& services, Dispatch dispatch,
                std::shared_ptr<AppHandle> app);

  // The access check alone: it needs only the name and the caller, so a call can be refused
  // before its body is read. Nothing when allowed, otherwise the refusal text.
  std::optional<std::string> refusal(std::string_view name, const Caller& caller) const;
  // Runs a call that passed refusal().
  void deliver(IncomingMessage message, const Caller& caller, ReplyFn reply) const;

 private:
  void run_own_command(IncomingMessage message, ReplyFn reply) const;

  const CapabilityGrant& grant_;
  const ServiceTable& services_;
  Dispatch dispatch_;
  std::shared_ptr<AppHandle> app_;
};

}  // namespace orvandel
