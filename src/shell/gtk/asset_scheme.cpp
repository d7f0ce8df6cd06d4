/*
 * Answers requests on the application's scheme from the asset provider. A request whose host is
 * not localhost, or whose path has no asset, is finished with a not-found error. Anything else
 * gets a 200 response carrying the asset's bytes and MIME type. The provider pointer passes
 * through the registration as the callback's user data.
 */
#include "shell/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "shell/assets/serving.h"
#include "shell/shell.h"

namespace orvandel::gtk {
namespace {

void refuse(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Only splits the address, decoding nothing: a path with invalid UTF-8 or a broken percent escape
// must still reach the serving rules, which decode it leniently.
bool is_own_host(const char* uri) {
  char* host = nullptr;
  if (!g_uri_split(uri, GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr,
                   nullptr, &host, nullptr, nullptr, nullptr, nullptr, nullptr))
    return false;
  // A URI with no host, such as one without an authority, is refused as well.
  const bool own = host != nullptr && std::string_view(host) == "localhost";
  g_free(host);
  return own;
}

void answer(WebKitURISchemeRequest* request, void* data) {
  const auto* assets = static_cast<const AssetProvider*>(data);
  if (!is_own_host(webkit_uri_scheme_request_get_uri(request)))
    return refuse(request, "not the application's own origin");
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is served as the empty path, leaving the serving rules to decide.
  auto served = serve_asset(*assets, path != nullptr ? path : "");
  if (!served) return refuse(request, "no such asset");

  // The content moves to the heap so the GBytes can point into it without copying. The free
  // function deletes the vector when the last reference to the bytes goes.
  auto* content = new std::vector<std::uint8_t>(std::move(served->content));
  GBytes* bytes = g_bytes_new_with_free_func(
      content->data(), content->size(),
      [](void* owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, content);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  // The page's fetch() sees only headers set here, not the content type above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetProvider& assets) {
  const std::string scheme(kAppScheme);
  // No destroy notify is given, because the registration does not own the provider.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                         const_cast<AssetProvider*>(&assets), nullptr);
}

}  // namespace orvandel::gtk
