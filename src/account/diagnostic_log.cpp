/*
 * Writes each diagnostic line whole under a mutex, with control bytes spelled as \xNN (a newline
 * becomes \x0a), so one call always yields exactly one output line.
 */
#include "account/diagnostic_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace orvandel {

void write_diagnostic_line(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 0x0F]);
    } else {
      text.push_back(ch);
    }
  }
  text.push_back('\n');
  static std::mutex one_line_at_a_time;
  std::lock_guard lock(one_line_at_a_time);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string_view address_without_query(std::string_view address) {
  // With neither character present, find_first_of gives npos and the whole address is kept.
  return address.substr(0, address.find_first_of("?#"));
}

}  // namespace orvandel
