#pragma once
// Text helpers of the serving rules: percent-decoding and lossy UTF-8.
#include <string>
#include <string_view>

namespace orvandel {

// Replaces every "%XX" (two hex digits) by its byte; a "%" not followed by two hex digits stays.
std::string percent_decode_bytes(std::string_view text);

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace orvandel
