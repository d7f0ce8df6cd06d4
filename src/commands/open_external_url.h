#pragma once
// Opens an http or https link with the desktop's default handler for it.
#include <string>

#include "common/outcome.h"

namespace orvandel {

// The program that hands a link to the user's default browser; found by the usual search of PATH.
#if defined(__APPLE__)
inline constexpr const char* kLinkOpener = "open";
#else
inline constexpr const char* kLinkOpener = "xdg-open";
#endif

// Runs the opener with the trimmed link as its one argument and waits for it to end;
// its exit status does not matter.
Outcome<Done> open_external_url(const std::string& url);

}  // namespace orvandel
