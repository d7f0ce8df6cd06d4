#include "commands/open_external_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>

#include "common/os_error.h"

extern char** environ;

namespace orvandel {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the UTF-8 sequence that starts at `at`; a malformed one decodes as U+FFFD, which is
// not white space, so trimming stops there.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t count = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 0;
  length = 1;
  if (count == 1) return lead;
  if (count == 0 || at + count > text.size()) return 0xFFFD;
  char32_t c = lead & (count == 2 ? 0x1F : 0x0F);
  for (std::size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  length = count;
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  // Every White_Space character is encoded in at most three bytes.
  std::size_t length = 0;
  while (!text.empty() && is_white_space(decode_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    if (!is_white_space(decode_at(text, start, length)) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

Outcome<Done> open_external_url(const std::string& url) {
  std::string link(trim_white_space(url));
  if (!link.starts_with("http://") && !link.starts_with("https://"))
    return fail("仅支持 http/https 链接");

  // No shell in between: the link is one argument and is never split or interpreted.
  std::string program = kLinkOpener;
  char* argv[] = {program.data(), link.data(), nullptr};
  pid_t child = 0;
  int error = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) return fail("打开链接失败: " + os_error_text(error));
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return Done{};
}

}  // namespace orvandel
