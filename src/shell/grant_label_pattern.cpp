/*
 * Parses window-label globs, refusing brackets and braces, and matches a label with an inline
 * star-and-question-mark walk. The walk keeps the last star's position and, on a mismatch, retries
 * one label character further.
 */
#include "shell/grant_label_pattern.h"

namespace orvandel {

Outcome<LabelPattern> LabelPattern::parse(std::string_view text) {
  if (text.find_first_of("[]{}") != std::string_view::npos)
    return fail("window pattern " + std::string(text) + " uses unsupported glob syntax");
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
  std::string_view pattern = text_;
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[n])) {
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
  // Trailing stars were skipped just above, so "main*" matches "main".
  return p == pattern.size();
}

}  // namespace orvandel
