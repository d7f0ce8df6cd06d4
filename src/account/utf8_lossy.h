#pragma once
#include <string>
#include <string_view>

namespace orvandel {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the WHATWG decoder does); a declared charset plays no part.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace orvandel
