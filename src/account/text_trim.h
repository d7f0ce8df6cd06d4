#pragma once
#include <string_view>

namespace orvandel {

// The text without leading and trailing Unicode white space (the White_Space property).
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace orvandel
