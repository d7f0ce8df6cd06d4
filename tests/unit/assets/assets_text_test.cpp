/*
 * Checks two text helpers against tables of input and expected output: percent_decode_bytes, which
 * decodes well-formed %XX escapes in either case and leaves malformed ones and '+' as they are,
 * and utf8_lossy, which keeps valid UTF-8 and turns each maximal invalid part into U+FFFD.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace orvandel {
namespace {

TEST(AssetsText, PercentDecoding) {
  // "%%41" shows that a stray percent sign is kept and scanning resumes at the next character, so
  // the escape after it still decodes.
  const std::pair<std::string, std::string> cases[] = {
      {"/a%2Fb", "/a/b"},
      {"/a%2fb", "/a/b"},
      {"%41%42", "AB"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%E4%B8%AD", "\xE4\xB8\xAD"},
      {"%00", std::string("\0", 1)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode_bytes(in), out) << in;
}

TEST(AssetsText, LossyUtf8ReplacesEachMaximalInvalidPart) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // A truncated but otherwise valid prefix becomes one replacement, while each byte that cannot
  // start or continue a valid sequence gets one of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3(", r + "("},
      {"\xE2\x82", r},  // a cut-off sequence is one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong forms are never valid
      {"\xED\xA0\x80", r + r + r},          // nor are surrogates
      {"\xF4\x90\x80\x80", r + r + r + r},  // nor anything above U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

}  // namespace
}  // namespace orvandel
