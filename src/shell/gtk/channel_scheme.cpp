// Page calls as requests to a second custom scheme (see shell/channel/message.h for the form).
// Who called is taken from what the page cannot forge: the web view the request came from (the
// window label is ours) and the Origin header, which the engine sets and scripts may not. CORS
// is no protection here: no preflight ever arrives, so the access check runs before anything
// else, and only our own origin is allowed to read an answer.
#include "shell/gtk/channel_scheme.h"

#include <libsoup/soup.h>

#include <atomic>
#include <string_view>

#include "shell/gtk/channel_main_thread.h"
#include "shell/shell.h"

namespace orvandel::gtk {
namespace {

// One request waiting for its answer. Whoever answers first finishes it (on the main thread);
// a request dropped unanswered is finished with an error, so a page promise never hangs.
class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, bool own_origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), own_origin_(own_origin) {}
  ~PendingRequest() { answer(Reply::failure("the call ended without an answer")); }

  void answer(const Reply& reply) {
    if (answered_.exchange(true)) return;
    auto encoded = std::make_shared<EncodedReply>(encode_reply(reply));
    WebKitURISchemeRequest* request = request_;
    bool own = own_origin_;
    on_main_thread([request, own, encoded] {
      finish(request, own, *encoded);
      g_object_unref(request);
    });
  }

 private:
  static void finish(WebKitURISchemeRequest* request, bool own_origin, EncodedReply& reply) {
    GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", reply.content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (own_origin)
      soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                  std::string(kAppOrigin).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  WebKitURISchemeRequest* request_;
  bool own_origin_;
  std::atomic<bool> answered_{false};
};

// Reads the body, stopping one byte past the limit so a huge body costs no more than that.
Outcome<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    gsize got = 0;
    GError* error = nullptr;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, &error)) {
      std::string text = std::string("malformed call: cannot read the body: ") + error->message;
      g_error_free(error);
      g_object_unref(stream);
      return fail(text);
    }
    body.insert(body.end(), chunk, chunk + got);
    if (body.size() > kMaxMessageBytes) {
      g_object_unref(stream);
      return fail(too_large_text());
    }
    if (got < sizeof chunk) break;
  }
  g_object_unref(stream);
  return body;
}

std::string request_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  return origin ? origin : "";
}

// The name is the path of ipc://localhost/<name>, without query or fragment.
std::string_view encoded_name(std::string_view uri) {
  constexpr std::string_view prefix = "ipc://localhost/";
  if (!uri.starts_with(prefix)) return {};
  uri.remove_prefix(prefix.size());
  return uri.substr(0, uri.find_first_of("?#"));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<ChannelState*>(data);
  Caller caller;
  caller.origin = request_origin(request);
  caller.own_page = caller.origin == kAppOrigin;
  if (const ViewRecord* record =
          state.views.by_view(webkit_uri_scheme_request_get_web_view(request))) {
    caller.window_label = record->label;
    caller.webview_label = record->label;
    caller.page = record->page;
  }
  auto pending = std::make_shared<PendingRequest>(request, caller.own_page);
  ReplyFn reply = [pending](Reply answer) { pending->answer(answer); };

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST")
    return reply(Reply::failure("malformed call: calls are POST requests"));
  auto body = read_body(request);
  if (!body) return reply(Reply::failure(body.error()));
  auto message =
      parse_message(encoded_name(webkit_uri_scheme_request_get_uri(request)), body.value());
  if (!message) return reply(Reply::failure(message.error()));
  state.router->route(std::move(message.value()), caller, std::move(reply));
}

}  // namespace

void register_channel_scheme(WebKitWebContext* context, ChannelState& state) {
  webkit_web_context_register_uri_scheme(context, std::string(kChannelScheme).c_str(), on_request,
                                         &state, nullptr);
}

}  // namespace orvandel::gtk
