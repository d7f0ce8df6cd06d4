#pragma once
#include <string_view>

namespace orvandel {

// Whether `text` matches `pattern`, where '*' stands for any run of characters and, when
// `question_mark` is set, '?' for any one character; every other character stands for itself.
bool star_match(std::string_view pattern, std::string_view text, bool question_mark);

}  // namespace orvandel
