// Encoders, decoders and small texts the account client builds its requests and lines from.
#include <gtest/gtest.h>

#include <string>

#include "account/diagnostic_log.h"
#include "account/http_status.h"
#include "account/md5.h"
#include "account/url_codec.h"
#include "common/text.h"

namespace orvandel {
namespace {

// Each case pairs an ordered list of pairs with the exact body. Pair order is kept, not sorted
// ("z" stays before "a"), and a blank becomes "+". Of the marks, only "*", "-", "." and "_" pass
// unchanged, while "~" and "!'()" are escaped. Non-ASCII text is escaped byte by byte from its
// UTF-8 form, three escapes for each Chinese character here.
TEST(FormUrlencode, EncodesPairsInOrderWithBlankAsPlus) {
  const struct {
    FormPairs pairs;
    const char* body;
  } cases[] = {
      {{}, ""},
      {{{"mail", "a@b.cn"}, {"password", "p w"}}, "mail=a%40b.cn&password=p+w"},
      {{{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
      {{{"k", "*-._~!'()"}}, "k=*-._%7E%21%27%28%29"},
      {{{"k", "a&b=c+d%"}}, "k=a%26b%3Dc%2Bd%25"},
      {{{"名", "邮箱"}}, "%E5%90%8D=%E9%82%AE%E7%AE%B1"},
      {{{"empty", ""}, {"", "v"}}, "empty=&=v"},
      {{{"nl", "a\r\nb"}}, "nl=a%0D%0Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_urlencode(c.pairs), c.body);
}

// Unlike the form body, a blank becomes %20 and "*" and "+" are escaped; only letters, digits and
// "-._~" pass. The last input is built with an explicit length of 3 so its zero byte is part of
// the text and comes out as %00.
TEST(PercentEncodeComponent, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode_component(""), "");
  EXPECT_EQ(percent_encode_component("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode_component("https://h.cn/p?q=1 2"), "https%3A%2F%2Fh.cn%2Fp%3Fq%3D1%202");
  EXPECT_EQ(percent_encode_component("码*+"), "%E7%A0%81%2A%2B");
  EXPECT_EQ(percent_encode_component(std::string("a\0b", 3)), "a%00b");
}

// Repeated keys are kept in order and "+" decodes to a blank. Empty segments are skipped, and a
// key without "=" gets an empty value. Only the first "=" splits a pair. Malformed escapes such as
// "%zz" and a trailing "%4" stay as written, and a decoded byte that is not valid UTF-8 is
// replaced.
TEST(DecodeQueryPairs, DecodesByTheFormRulesInOrder) {
  const struct {
    const char* query;
    FormPairs pairs;
  } cases[] = {
      {"", {}},
      {"code=abc&state=S1", {{"code", "abc"}, {"state", "S1"}}},
      {"code=1&code=2", {{"code", "1"}, {"code", "2"}}},
      {"a=b+c%20d&e", {{"a", "b c d"}, {"e", ""}}},
      {"&&x=1&", {{"x", "1"}}},
      {"k=%E5%90%8D&bad=%zz%4", {{"k", "名"}, {"bad", "%zz%4"}}},
      {"v=%FF", {{"v", "\xEF\xBF\xBD"}}},
      {"x=a=b", {{"x", "a=b"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_query_pairs(c.query), c.pairs) << c.query;
}

// r is the text each invalid subpart becomes. An overlong pair gives two r, an encoded surrogate
// three, and a value above the Unicode range four, one per byte. A sequence cut short, whether at
// the end or before "x", gives a single r.
TEST(DecodeUtf8Lossy, ReplacesEachInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain", "plain"},
      {"\xE4\xBD\xA0\xE5\xA5\xBD", "\xE4\xBD\xA0\xE5\xA5\xBD"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xE4\xBD", r},                      // cut short at the end
      {"\xE4\xBD"
       "x",
       r + "x"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string("\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text);
}

// Trimming follows the Unicode White_Space property. Ideographic space, no-break space, em space
// and line separator are trimmed, zero width space is kept, and invalid bytes at the ends are not
// blanks, so "\xFF \x80" comes back unchanged.
TEST(TrimUnicodeWhitespace, TrimsEveryKindOfBlankAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(trim_unicode_whitespace("\u3000\u00a0x\u2003\u2028"), "x");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace("\u200bx"), "\u200bx");  // zero width space is no White_Space
  EXPECT_EQ(trim_unicode_whitespace("\xFF \x80"), "\xFF \x80");
  EXPECT_EQ(trim_unicode_whitespace("名 "), "名");
}

// The limit counts code points, not bytes: "名字很长" is 12 bytes, and a limit of 3 keeps its first 9
// bytes and appends the ellipsis. Each invalid byte counts as one, and so does a cut-short
// sequence, so no sequence is split. A limit of 0 leaves only the ellipsis.
TEST(Shortened, CutsAfterTheLimitInCodePointsNeverSplittingOne) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc…"},
      {"名字很长", 3, "名字很…"},               // three bytes each
      {"a\U0001F600b", 2, "a\U0001F600…"},      // four bytes
      {"\xFF\xFE\x80xyz", 3, "\xFF\xFE\x80…"},  // every invalid byte counts as one
      {"\xE5\x90xyz", 2, "\xE5\x90x…"},         // a cut-short sequence counts as one
      {"ab", 0, "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortened(c.text, c.limit), c.expected) << c.text;
  // Without a limit argument, shortened uses kShownTextLimit, so 300 'x' come back as
  // kShownTextLimit 'x' plus the ellipsis.
  EXPECT_EQ(shortened(std::string(300, 'x')), std::string(kShownTextLimit, 'x') + "…");
}

TEST(Md5Lower, MatchesTheReferenceDigests) {
  EXPECT_EQ(md5_lower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_lower("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_lower("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(
      md5_lower("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
      "57edf4a22be3c955ac49da2e2107b67a");
  // The digest is over the text's UTF-8 bytes and is written as lowercase hex.
  EXPECT_EQ(md5_lower("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

TEST(DisplayHttpStatus, WritesNumberAndStandardPhrase) {
  EXPECT_EQ(display_http_status(200), "200 OK");
  EXPECT_EQ(display_http_status(404), "404 Not Found");
  EXPECT_EQ(display_http_status(500), "500 Internal Server Error");
  EXPECT_EQ(display_http_status(418), "418 I'm a teapot");
  // An unknown code keeps its number and gets a placeholder phrase instead of failing.
  EXPECT_EQ(display_http_status(599), "599 <unknown status code>");
}

TEST(DiagnosticLines, EscapeControlCharactersAndCutAddressesAtTheQuery) {
  ::testing::internal::CaptureStdout();
  // Newline, carriage return and other control bytes are written as \x plus two lowercase hex
  // digits, so the server's text stays on one line and only the final newline is real.
  write_diagnostic_line("[wechat] login failed: a\nforged\r\x01");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[wechat] login failed: a\\x0aforged\\x0d\\x01\n");
  EXPECT_EQ(address_without_query("https://h.cn/p?code=1#x"), "https://h.cn/p");
  // The address is cut at the first "?" or "#", whichever comes first, so a fragment holding a "?"
  // is cut at the "#".
  EXPECT_EQ(address_without_query("https://h.cn/p#a?b"), "https://h.cn/p");
  EXPECT_EQ(address_without_query("https://h.cn/p"), "https://h.cn/p");
}

}  // namespace
}  // namespace orvandel
