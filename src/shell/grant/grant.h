#pragma once
// The capability grant: which shell operations a page may call, from which windows, and which
// paths the file-system service may reach. Compiled in from config/capabilities.json.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/outcome.h"
#include "shell/grant/label_pattern.h"

namespace orvandel {

// The application's own pages: those the shell serves from the embedded asset table.
struct OwnPages {};
// Remote pages whose origin matches a glob.
struct RemotePages {
  LabelPattern origin;
};
using PageOrigin = std::variant<OwnPages, RemotePages>;

struct GrantEntry {
  PageOrigin page_origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::size_t> scope_ref;
};

struct ScopeEntry {
  std::string path;
};

struct ScopeRecord {
  std::vector<ScopeEntry> allow_entries;
  std::vector<ScopeEntry> deny_entries;
};

struct CapabilityGrant {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> allowed_operations;
  std::map<std::string, std::vector<GrantEntry>, std::less<>> denied_operations;
  std::vector<ScopeRecord> operation_scopes;
  std::map<std::string, ScopeRecord, std::less<>> global_scopes;
  bool gate_own_commands = true;
};

// The capability definition as written in config/, before its patterns are parsed.
struct CapabilityDefinition {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::vector<std::string> fs_allow;
  std::vector<std::string> fs_deny;
  bool gate_own_commands = true;
};

// Generated at build time from config/capabilities.json.
const CapabilityDefinition& compiled_capability_definition();

// Fails when a window or web view pattern does not parse.
Outcome<CapabilityGrant> build_capability_grant(const CapabilityDefinition& definition);

}  // namespace orvandel
