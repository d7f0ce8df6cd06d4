/*
 * Decides where a page's call goes. A colon in the name marks a shell operation, which refusal()
 * checks against the operation grant and deliver() hands to its ServiceTable handler. Any other
 * name is an own command: it is gated separately and passed to the dispatcher with an answer slot
 * that turns its result into a Reply. deliver() checks no access itself.
 */
#include "shell/channel/router.h"

#include "commands/arguments.h"

namespace orvandel {

void ServiceTable::add(std::string operation, ServiceHandler handler) {
  // Adding the same operation again replaces the earlier handler.
  handlers_[std::move(operation)] = std::move(handler);
}

void ServiceTable::add_sync(std::string operation,
                            std::function<Reply(const ServiceCall&)> handler) {
  // The wrapper answers with whatever the handler returns, right after it returns.
  add(std::move(operation),
      [handler = std::move(handler)](ServiceCall call) { call.reply(handler(call)); });
}

const ServiceHandler* ServiceTable::find(std::string_view operation) const {
  auto found = handlers_.find(operation);
  return found == handlers_.end() ? nullptr : &found->second;
}

bool is_shell_operation(std::string_view name) { return name.find(':') != std::string_view::npos; }

std::string not_available_text(std::string_view operation) {
  std::string text(operation);
  text.append(" is not available here");
  return text;
}

ChannelRouter::ChannelRouter(const CapabilityGrant& grant, const ServiceTable& services,
                             Dispatch dispatch, std::shared_ptr<AppHandle> app)
    : grant_(grant), services_(services), dispatch_(std::move(dispatch)), app_(std::move(app)) {}

std::optional<std::string> ChannelRouter::refusal(std::string_view name,
                                                  const Caller& caller) const {
  return is_shell_operation(name) ? check_operation(grant_, name, caller)
                                  : check_own_command(grant_, name, caller);
}

void ChannelRouter::deliver(IncomingMessage message, const Caller& caller, ReplyFn reply) const {
  if (!is_shell_operation(message.name))
    return run_own_command(std::move(message), std::move(reply));
  const ServiceHandler* handler = services_.find(message.name);
  // Passing the access check does not mean a handler exists; an allowed but unregistered operation
  // is answered here.
  if (!handler) return reply(Reply::failure(not_available_text(message.name)));
  (*handler)(ServiceCall{std::move(message.name), std::move(message.args), std::move(message.bytes),
                         caller, std::move(reply)});
}

void ChannelRouter::run_own_command(IncomingMessage message, ReplyFn reply) const {
  auto slot = std::make_shared<AnswerSlot>([reply](bool ok, nlohmann::ordered_json value) {
    if (ok) return reply(Reply::of(std::move(value)));
    // Failure values that are not strings are sent as their JSON text.
    reply(Reply::failure(value.is_string() ? value.get<std::string>() : value.dump()));
  });
  // Our commands take named JSON arguments only; raw bytes count as "not an object".
  auto args = message.has_bytes ? nlohmann::json::binary(std::move(message.bytes))
                                : std::move(message.args);
  // The name is copied before it is moved into the call, so it is still there for the not-found
  // text.
  std::string name = message.name;
  if (!dispatch_(CommandCall{std::move(message.name), std::move(args), slot, app_}))
    reply(Reply::failure(command_not_found_text(name)));
}

}  // namespace orvandel
