#pragma once
// The access check that runs before every call a page makes on the channel. The caller's labels
// and page kind come from the shell's own records of the web view and the engine-set origin,
// never from the message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/grant/grant.h"

namespace orvandel {

struct Caller {
  std::string window_label;
  std::string webview_label;
  bool own_page = false;   // the calling frame's origin is the embedded asset scheme's
  std::string origin;      // as the engine reported it; empty when it sent none
  std::uint64_t page = 0;  // the calling web view's current document, numbered by the shell
};

// Nothing when allowed; otherwise the refusal text naming the operation.
std::optional<std::string> check_operation(const CapabilityGrant& grant, std::string_view operation,
                                           const Caller& caller);
// The program's own commands: only the application's own pages in window "main".
std::optional<std::string> check_own_command(const CapabilityGrant& grant, std::string_view name,
                                             const Caller& caller);

std::string refusal_text(std::string_view operation);

}  // namespace orvandel
