/*
 * Parses window-label glob patterns, refusing bracket and brace syntax, and matches labels through
 * star_match with '?' standing for any one character.
 */
#include "shell/grant/label_pattern.h"

#include "shell/grant/star_match.h"

namespace orvandel {

Outcome<LabelPattern> LabelPattern::parse(std::string_view text) {
  if (text.find_first_of("[]{}") != std::string_view::npos)
    return fail("window pattern " + std::string(text) + " uses unsupported glob syntax");
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const {
  return star_match(text_, label, /*question_mark=*/true);
}

}  // namespace orvandel
