#pragma once
// Diagnostic lines on standard output, one per call, flushed at once. Callers put three asterisks
// in place of secrets; control characters in what remains are escaped, so text that came from
// outside (a server's message, a callback's error) can never start a forged line.
#include <string_view>

namespace orvandel {

void write_diagnostic_line(std::string_view line);

// The address up to, not including, its first "?" or "#": the part that carries no code or state.
std::string_view address_without_query(std::string_view address);

}  // namespace orvandel
