// Our own small parser: no Debian library offers semantic versions for C++.
#include "app/semantic_version.h"

#include <charconv>
#include <vector>

namespace orvandel {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  return !s.empty() &&
         s.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") ==
             std::string_view::npos;
}

// Always yields at least one part: an empty input gives one empty part, and "1..2" gives "1", "",
// "2", whose empty part the checks then refuse.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A numeric part: digits without a leading zero, fitting 64 bits.
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // from_chars reports result_out_of_range past 2^64-1, so "18446744073709551616" is refused
  // rather than wrapped.
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
  return error == std::errc() && end == s.data() + s.size();
}

// Each dot-separated identifier must be non-empty, made of letters, digits and hyphens; with the
// flag, a purely numeric identifier such as "01" is refused while "0a" passes.
bool valid_dotted(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view id : split(s, '.')) {
    if (!is_identifier(id)) return false;
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0')
      return false;
  }
  return true;
}

}  // namespace

Outcome<SemanticVersion> parse_semantic_version(std::string_view text) {
  // The message quotes the whole input, not the part that failed.
  auto invalid = [&] { return fail("invalid semantic version: \"" + std::string(text) + "\""); };
  SemanticVersion version;
  std::string_view rest = text;
  // Build metadata is split off first at the first '+', so in "1.0.0-rc+b-1" the metadata is "b-1"
  // and its hyphen never starts a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_dotted(build, false)) return invalid();
    version.build_metadata = build;
    rest = rest.substr(0, plus);
  }
  // The first '-' of what remains starts the pre-release, so "1.0.0-a-b" has pre-release "a-b".
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_dotted(pre, true)) return invalid();
    version.pre_release = pre;
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], version.major) ||
      !read_number(core[1], version.minor) || !read_number(core[2], version.patch))
    return invalid();
  return version;
}

// Any text parse_semantic_version accepts comes back unchanged, since its numbers have no leading
// zeros and an empty pre-release or metadata cannot be parsed.
std::string to_string(const SemanticVersion& v) {
  std::string text =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build_metadata.empty()) text += "+" + v.build_metadata;
  return text;
}

}  // namespace orvandel
