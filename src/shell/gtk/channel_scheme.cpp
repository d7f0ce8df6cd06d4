// Page calls as requests to a second custom scheme (see shell/channel/message.h for the form).
// Who called is taken from what the page cannot forge: the web view the request came from (the
// window label is ours) and the Origin header, which the engine sets and scripts may not. CORS
// is no protection here: no preflight ever arrives, so the access check runs before anything
// else, on the request line and headers alone: a refused call's body is never read, whatever
// its size. Only our own origin is allowed to read an answer.
#include "shell/gtk/channel_scheme.h"

#include <libsoup/soup.h>

#include <atomic>
#include <span>
#include <string_view>

#include "runtime/task_pool.h"
#include "shell/gtk/channel_body.h"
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

  void answer(Reply reply) {
    if (answered_.exchange(true)) return;
    auto encoded = std::make_shared<EncodedReply>(encode_reply(std::move(reply)));
    WebKitURISchemeRequest* request = request_;
    bool own = own_origin_;
    on_main_thread([request, own, encoded] {
      finish(request, own, std::move(*encoded));
      g_object_unref(request);
    });
  }

 private:
  static void finish(WebKitURISchemeRequest* request, bool own_origin, EncodedReply reply) {
    std::string content_type = std::move(reply.content_type);
    // The engine reads the answer straight from its own buffer, which lives until it is done.
    auto* held = new EncodedReply(std::move(reply));
    std::span<const std::uint8_t> payload =
        held->bytes.empty()
            ? std::span(reinterpret_cast<const std::uint8_t*>(held->body.data()), held->body.size())
            : std::span<const std::uint8_t>(held->bytes);
    GBytes* bytes = g_bytes_new_with_free_func(
        payload.data(), payload.size(),
        [](gpointer data) { delete static_cast<EncodedReply*>(data); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(payload.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(held->status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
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

// Bodies up to this size are parsed where they arrive: that takes well under a millisecond.
constexpr std::size_t kParseInPlaceBytes = std::size_t{64} << 10;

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

void run_call(const ChannelState& state, Outcome<IncomingMessage> message, const Caller& caller,
              ReplyFn reply) {
  if (!message) return reply(Reply::failure(message.error()));
  state.router->deliver(std::move(message.value()), caller, std::move(reply));
}

// Runs on the main thread once the whole body is in. A large body is joined and parsed on a
// worker; the call itself then goes on on the main thread, where calls are delivered.
void on_body(ChannelState& state, std::string name, const Caller& caller, ReplyFn reply,
             Outcome<std::shared_ptr<BodyPieces>> body) {
  if (!body) return reply(Reply::failure(body.error()));
  std::shared_ptr<BodyPieces> pieces = std::move(body.value());
  if (pieces->size() <= kParseInPlaceBytes)
    return run_call(state, parse_call_body(std::move(name), std::move(*pieces).join()), caller,
                    std::move(reply));
  auto started = spawn_detached([&state, name = std::move(name), caller, reply, pieces]() mutable {
    auto message = std::make_shared<Outcome<IncomingMessage>>(
        parse_call_body(std::move(name), std::move(*pieces).join()));
    pieces.reset();
    on_main_thread(
        [&state, message, caller, reply] { run_call(state, std::move(*message), caller, reply); });
  });
  if (!started) reply(Reply::failure(started.error()));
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
  ReplyFn reply = [pending](Reply answer) { pending->answer(std::move(answer)); };

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST")
    return reply(Reply::failure("malformed call: calls are POST requests"));
  auto name = decode_call_name(encoded_name(webkit_uri_scheme_request_get_uri(request)));
  if (!name) return reply(Reply::failure(name.error()));
  if (auto refused = state.router->refusal(name.value(), caller))
    return reply(Reply::failure(*refused));
  read_call_body(request, [&state, name = std::move(name.value()), caller,
                           reply](Outcome<std::shared_ptr<BodyPieces>> body) mutable {
    on_body(state, std::move(name), caller, std::move(reply), std::move(body));
  });
}

}  // namespace

void register_channel_scheme(WebKitWebContext* context, ChannelState& state) {
  webkit_web_context_register_uri_scheme(context, std::string(kChannelScheme).c_str(), on_request,
                                         &state, nullptr);
}

}  // namespace orvandel::gtk
