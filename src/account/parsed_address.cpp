#include "account/parsed_address.h"

#include <curl/curl.h>

#include <memory>

namespace orvandel {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part, or none when the parser has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// Web addresses name the same host in any letter case; browsers hand it over in lower case, so
// the callback's expected host must be compared in that form too.
bool has_case_free_host(const std::optional<std::string>& scheme) {
  if (!scheme) return false;
  for (const char* special : {"http", "https", "ws", "wss", "ftp", "file"}) {
    if (*scheme == special) return true;
  }
  return false;
}

void ascii_lower_in_place(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

Outcome<ParsedAddress> parse_address(const std::string& text) {
  const std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url) return fail(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  // Any scheme: the popup may pass through addresses libcurl itself would not fetch.
  const CURLUcode code =
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(curl_url_strerror(code));
  ParsedAddress parsed;
  parsed.host = url_part(url.get(), CURLUPART_HOST);
  if (parsed.host && parsed.host->empty()) parsed.host.reset();
  if (parsed.host && has_case_free_host(url_part(url.get(), CURLUPART_SCHEME)))
    ascii_lower_in_place(*parsed.host);
  parsed.path = url_part(url.get(), CURLUPART_PATH).value_or("/");
  parsed.query = decode_query_pairs(url_part(url.get(), CURLUPART_QUERY).value_or(""));
  return parsed;
}

std::optional<std::string> first_query_value(const FormPairs& pairs, std::string_view key) {
  for (const auto& [name, value] : pairs) {
    if (name == key) return value;
  }
  return std::nullopt;
}

}  // namespace orvandel
