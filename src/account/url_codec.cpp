/*
 * Encodes and decodes pieces of URLs. Form bodies are written by a hand-made escaper, while single
 * components and all decoding go through libcurl's escape and unescape, whose allocated results
 * are freed by a unique_ptr with CurlFree. decode_query_pairs splits the query on '&', then each
 * piece on its first '=', and passes both sides through decode_form_component. That function turns
 * '+' into a blank before unescaping.
 */
#include "account/url_codec.h"

#include <curl/curl.h>

#include <memory>

#include "common/text.h"

namespace orvandel {
namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// libcurl's escaper follows RFC 3986 (keeps "~", escapes "*", blank as %20); the form serialiser
// differs in exactly those, so it is written out here.
void append_form_component(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Every other byte is percent-escaped, including '~' and each byte of a multi-byte UTF-8
    // character; 'é' (C3 A9) becomes %C3%A9.
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low one: byte 0x2F gives kHex[2] and kHex[15], so
      // '%2F'.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};

std::string decode_form_component(std::string_view text) {
  // The plus is replaced before unescaping, so a literal plus sent as %2B survives; 'a+b%2B'
  // decodes to 'a b+'.
  std::string plus_as_blank(text);
  for (char& c : plus_as_blank) {
    if (c == '+') c = ' ';
  }
  // Empty input returns early, because a zero length would make curl_easy_unescape measure the
  // input with strlen.
  if (plus_as_blank.empty()) return {};
  int length = 0;
  std::unique_ptr<char, CurlFree> decoded(curl_easy_unescape(
      nullptr, plus_as_blank.data(), static_cast<int>(plus_as_blank.size()), &length));
  // When libcurl returns null, the text with blanks substituted goes through utf8_lossy without
  // being unescaped.
  if (!decoded) return utf8_lossy(plus_as_blank);
  return utf8_lossy(std::string_view(decoded.get(), static_cast<std::size_t>(length)));
}

}  // namespace

std::string form_urlencode(const FormPairs& pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    if (!body.empty()) body.push_back('&');
    append_form_component(body, name);
    body.push_back('=');
    append_form_component(body, value);
  }
  return body;
}

std::string percent_encode_component(std::string_view text) {
  if (text.empty()) return {};  // a length of 0 would make libcurl measure with strlen
  std::unique_ptr<char, CurlFree> escaped(
      curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
  return escaped ? std::string(escaped.get()) : std::string();
}

FormPairs decode_query_pairs(std::string_view query) {
  FormPairs pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pieces from '&&' or a trailing '&' are skipped. A piece with no '=' gets an empty
    // value, and only the first '=' splits, so 'a&b=1=2' gives (a, "") and (b, "1=2").
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode_form_component(key), decode_form_component(value));
  }
  return pairs;
}

}  // namespace orvandel
