#include "shell/grant/star_match.h"

namespace orvandel {

// The classic two-pointer match that backtracks to the last star: linear in practice, and no
// recursion for a page-supplied path to exhaust.
bool star_match(std::string_view pattern, std::string_view text, bool question_mark) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               ((question_mark && pattern[p] == '?') || pattern[p] == text[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace orvandel
