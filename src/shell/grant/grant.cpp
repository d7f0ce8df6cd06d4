/*
 * Builds the runtime grant from the compiled definition. The window and web view pattern texts are
 * parsed once, and that single entry, limited to the application's own pages, is shared by every
 * allowed and denied operation.
 */
#include "shell/grant/grant.h"

namespace orvandel {
namespace {

Outcome<std::vector<LabelPattern>> parse_all(const std::vector<std::string>& texts) {
  std::vector<LabelPattern> patterns;
  for (const auto& text : texts) {
    auto pattern = LabelPattern::parse(text);
    // The first pattern that fails stops the build with its error.
    if (!pattern) return fail(pattern.error());
    patterns.push_back(std::move(pattern.value()));
  }
  return patterns;
}

ScopeRecord scope_of(const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
  ScopeRecord record;
  for (const auto& path : allow) record.allow_entries.push_back({path});
  for (const auto& path : deny) record.deny_entries.push_back({path});
  return record;
}

}  // namespace

Outcome<CapabilityGrant> build_capability_grant(const CapabilityDefinition& definition) {
  auto windows = parse_all(definition.window_patterns);
  if (!windows) return fail(windows.error());
  auto webviews = parse_all(definition.webview_patterns);
  if (!webviews) return fail(webviews.error());
  const GrantEntry entry{OwnPages{}, windows.value(), webviews.value(), std::nullopt};

  CapabilityGrant grant;
  for (const auto& key : definition.allowed) grant.allowed_operations[key] = {entry};
  for (const auto& key : definition.denied) grant.denied_operations[key] = {entry};
  // Only the "fs" scope is filled; operation_scopes stays empty and no entry refers to a scope.
  grant.global_scopes.emplace("fs", scope_of(definition.fs_allow, definition.fs_deny));
  grant.gate_own_commands = definition.gate_own_commands;
  return grant;
}

}  // namespace orvandel
