#include "account/text_trim.h"

#include <cstddef>

namespace orvandel {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t continuation_count(unsigned char lead) {
  if (lead >= 0xF0) return 3;
  if (lead >= 0xE0) return 2;
  if (lead >= 0xC0) return 1;
  return 0;
}

// Decodes the code point starting at `at`; `length` receives its byte count. Bytes that do not
// form a sequence count as one non-blank unit, so they are never trimmed.
char32_t code_point_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t more = continuation_count(lead);
  if (more == 0 || at + more >= text.size()) {
    length = 1;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  char32_t c = lead & (0x3F >> more);
  for (std::size_t k = 1; k <= more; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  length = more + 1;
  return c;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t length = 1;
    if (!is_white_space(code_point_at(text, start, length))) break;
    start += length;
  }
  text.remove_prefix(start);
  // From the end: step back over continuation bytes to the start of the last sequence.
  while (!text.empty()) {
    std::size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    std::size_t length = 1;
    const char32_t c = code_point_at(text, at, length);
    if (at + length != text.size() || !is_white_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace orvandel
