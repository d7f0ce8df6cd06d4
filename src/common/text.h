#pragma once
// Text helpers shared by the serving rules, the channel, the commands and the account client.
#include <cstddef>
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

// How many characters of a text from outside (a server's, a page's) are shown or logged.
inline constexpr std::size_t kShownTextLimit = 200;

// The text when it has at most `limit` characters, else its first `limit` followed by "…".
// Characters are UTF-8 code points, never split; a byte that begins no valid sequence counts as
// one. Only the kept part is looked at, so a text of any length is cut at once.
std::string shortened(std::string_view text, std::size_t limit = kShownTextLimit);

}  // namespace orvandel
