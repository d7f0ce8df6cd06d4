/*
 * Parses a URL with libcurl's URL API and copies out its normalised text, scheme, host, path and
 * any explicit port. The handle's deleter frees it on every return. Each part is copied into a
 * std::string before libcurl's copy is freed. A part libcurl cannot give falls back to the input,
 * to empty, or to "/" for the path.
 */
#include "app/url.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace orvandel {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

}  // namespace

Outcome<Url> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
  if (!handle) return fail("out of memory while parsing a URL");
  const std::string input(text);
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0);
      code != CURLUE_OK)
    return fail("invalid URL \"" + input + "\": " + curl_url_strerror(code));
  Url url;
  url.text = part(handle.get(), CURLUPART_URL).value_or(input);
  url.scheme = part(handle.get(), CURLUPART_SCHEME).value_or("");
  url.host = part(handle.get(), CURLUPART_HOST).value_or("");
  url.path = part(handle.get(), CURLUPART_PATH).value_or("/");
  if (auto port = part(handle.get(), CURLUPART_PORT)) {
    std::uint16_t number = 0;
    // Parsing into 16 bits makes from_chars refuse any port above 65535.
    auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (error != std::errc() || end != port->data() + port->size())
      return fail("invalid URL \"" + input + "\": bad port");
    url.port = number;
  }
  return url;
}

}  // namespace orvandel
