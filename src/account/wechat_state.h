#pragma once
#include <string>

namespace orvandel {

// The anti-forgery value of one WeChat login: 24 letters and digits from a cryptographic generator,
// then the milliseconds since the Unix epoch in lower-case hexadecimal.
std::string generate_wechat_state();

}  // namespace orvandel
