#pragma once
#include <string>
#include <string_view>

namespace orvandel {

// MD5 (RFC 1321) of the text's bytes as 32 lower-case hexadecimal digits.
std::string md5_lower(std::string_view text);

}  // namespace orvandel
