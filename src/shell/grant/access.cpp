/*
 * Decides whether a caller may run a named operation. An operation is allowed only when some allow
 * entry for it matches and no deny entry does. An entry matches when its page origin fits the
 * caller and at least one of its web view or window patterns matches the caller's label.
 */
#include "shell/grant/access.h"

#include <algorithm>

#include "common/text.h"

namespace orvandel {
namespace {

bool page_matches(const PageOrigin& origin, const Caller& caller) {
  if (std::holds_alternative<OwnPages>(origin)) return caller.own_page;
  // A remote-page entry never matches the application's own pages, nor a caller with no reported
  // origin.
  return !caller.own_page && !caller.origin.empty() &&
         std::get<RemotePages>(origin).origin.matches(caller.origin);
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const LabelPattern& pattern) { return pattern.matches(label); });
}

bool entry_matches(const GrantEntry& entry, const Caller& caller) {
  return page_matches(entry.page_origin, caller) &&
         (any_matches(entry.webview_patterns, caller.webview_label) ||
          any_matches(entry.window_patterns, caller.window_label));
}

bool listed_for(const std::map<std::string, std::vector<GrantEntry>, std::less<>>& operations,
                std::string_view operation, const Caller& caller) {
  auto found = operations.find(operation);
  // An operation missing from the map matches nothing.
  if (found == operations.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const GrantEntry& entry) { return entry_matches(entry, caller); });
}

}  // namespace

// The name comes from the calling page and may be of any length: it is shown cut.
std::string refusal_text(std::string_view operation) {
  std::string text = shortened(operation);
  text.append(" refused: not allowed for this page or window");
  return text;
}

std::optional<std::string> check_operation(const CapabilityGrant& grant, std::string_view operation,
                                           const Caller& caller) {
  if (listed_for(grant.denied_operations, operation, caller)) return refusal_text(operation);
  // Deny is checked first and wins; an operation listed in neither map is refused.
  if (!listed_for(grant.allowed_operations, operation, caller)) return refusal_text(operation);
  return std::nullopt;
}

std::optional<std::string> check_own_command(const CapabilityGrant& grant, std::string_view name,
                                             const Caller& caller) {
  if (!grant.gate_own_commands) return std::nullopt;
  // With the gate on, the only pass is an own page in the window labelled "main".
  if (caller.own_page && caller.window_label == "main") return std::nullopt;
  return refusal_text(name);
}

}  // namespace orvandel
