#pragma once
// Text helpers shared by the serving rules, the channel, the commands and the account client.
#include <string>
#include <string_view>

namespace orvandel {

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);

// Replaces every "%XX" (two hex digits) by its byte; a "%" not followed by two hex digits stays.
std::string percent_decode_bytes(std::string_view text);

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart, as the WHATWG decoder does).
std::string utf8_lossy(std::string_view bytes);

// The text without leading and trailing characters of the Unicode White_Space property.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace orvandel
