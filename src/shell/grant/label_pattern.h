#pragma once
// Glob patterns over window and web view labels: "*" any run, "?" one character.
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace orvandel {

class LabelPattern {
 public:
  // Brackets and braces are refused rather than taken literally, so a pattern never silently
  // means something other than it looks like.
  static Outcome<LabelPattern> parse(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace orvandel
