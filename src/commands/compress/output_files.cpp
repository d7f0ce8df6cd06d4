/*
 * Chooses the folder for compressed images and creates each output file without overwriting. The
 * folder is the given one, or kDisplayName under HOME. A name is the input's stem plus the
 * extension, with _1, _2 and onward added when it is taken. create_output_file opens with O_EXCL,
 * so a file appearing between the existence check and the open is never truncated.
 */
#include "commands/compress/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "commands/compress/os_error.h"

namespace orvandel {
namespace {

constexpr const char* kDisplayName = "Orvandel";

// Lead bytes C0, C1 and F5 and up are refused outright, so two-byte overlong forms never reach the
// code-point checks below.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, code = lead & 0x07u;
    } else {
      return false;
    }
    // The sequence's last byte sits at i + extra; a sequence cut off by the end of the string is
    // refused.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string resolve_output_dir(const std::optional<std::string>& output_dir) {
  if (output_dir) return *output_dir;
  const char* home = std::getenv("HOME");
  // When HOME is unset or not valid UTF-8, the base is the current directory, so the folder
  // becomes a relative path.
  const std::string base = home && valid_utf8(home) ? home : ".";
  return join_path(base, kDisplayName);
}

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

void ensure_output_dir(const std::string& folder) {
  // Creation errors are ignored here; a missing folder then surfaces as the failed open of each
  // item's output file.
  if (holds_nul(folder) || exists(folder)) return;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

std::string join_path(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string output_stem(const std::string& input) {
  const std::size_t slash = input.rfind('/');
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" stays whole, while
  // "a/b.tar.gz" gives "b.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Lower-casing by Unicode rules can only give "png" from the ASCII letters themselves, so an
// ASCII comparison decides the same.
std::string output_extension(const std::string& format) {
  // Any other length, "jpeg" included, gives jpg.
  if (format.size() != 3) return "jpg";
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const bool png = lower(format[0]) == 'p' && lower(format[1]) == 'n' && lower(format[2]) == 'g';
  return png ? "png" : "jpg";
}

Candidate unique_output_path(const std::string& folder, const std::string& stem,
                             const std::string& extension, std::int32_t first) {
  for (std::int32_t n = first;; ++n) {
    const std::string name =
        n == 0 ? stem + "." + extension : stem + "_" + std::to_string(n) + "." + extension;
    std::string path = join_path(folder, name);
    // Number 0 is the bare stem, then stem_1, stem_2 and on. At the largest int32 the path is
    // returned even when taken, so the loop ends and the open reports EEXIST.
    if (!exists(path) || n == std::numeric_limits<std::int32_t>::max()) return {path, n};
  }
}

Outcome<CreatedFile> create_output_file(const std::string& folder, const std::string& stem,
                                        const std::string& extension) {
  if (holds_nul(folder) || holds_nul(stem)) return fail(kNulInPathText);
  std::int32_t next = 0;
  for (;;) {
    Candidate candidate = unique_output_path(folder, stem, extension, next);
    const int fd = ::open(candidate.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return CreatedFile{std::move(candidate.path), fd};
    // Another process may create the name between the check and the open; EEXIST then resumes the
    // scan one past it, while any other error, or EEXIST at the last number, fails the item.
    if (errno != EEXIST || candidate.number == std::numeric_limits<std::int32_t>::max())
      return fail(os_error_text(errno));
    next = candidate.number + 1;
  }
}

}  // namespace orvandel
