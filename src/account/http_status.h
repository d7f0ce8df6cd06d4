#pragma once
#include <string>

namespace orvandel {

// The status as "404 Not Found": its number, a blank and its standard reason phrase, or
// "<unknown status code>" for a code without one.
std::string display_http_status(long code);

}  // namespace orvandel
