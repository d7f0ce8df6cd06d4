/*
 * Reads a call's request body asynchronously. Each read_step asks the stream for at most kReadStep
 * bytes into the pieces' free room, and on_read records what arrived and starts the next step.
 * Ownership of the Reading passes through the async call as raw user data and back into a
 * unique_ptr. It is freed after done runs on end of stream, on error or on an oversized body.
 */
#include "shell/gtk/channel_body.h"

#include <algorithm>
#include <string>

#include "shell/channel/message.h"

namespace orvandel::gtk {
namespace {

// One step's copy stays well under a millisecond, so other events get their turn between steps.
constexpr std::size_t kReadStep = std::size_t{1} << 20;

struct Reading {
  WebKitURISchemeRequest* request;  // holds the body's owner while it is read
  GInputStream* stream;
  std::shared_ptr<BodyPieces> pieces = std::make_shared<BodyPieces>();
  BodyRead done;

  ~Reading() {
    g_object_unref(stream);
    g_object_unref(request);
  }
};

void read_step(std::unique_ptr<Reading> reading);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
  GError* error = nullptr;
  gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (got < 0) {
    std::string text = std::string("malformed call: cannot read the body: ") + error->message;
    g_error_free(error);
    return reading->done(fail(text));
  }
  if (got == 0) return reading->done(reading->pieces);
  reading->pieces->filled(static_cast<std::size_t>(got));
  // Checked after every step, so reading ends on the first step that takes the total over
  // kMaxMessageBytes.
  if (reading->pieces->size() > kMaxMessageBytes) return reading->done(fail(too_large_text()));
  read_step(std::move(reading));
}

void read_step(std::unique_ptr<Reading> reading) {
  std::span<std::uint8_t> room = reading->pieces->room();
  GInputStream* stream = reading->stream;
  g_input_stream_read_async(stream, room.data(), std::min(room.size(), kReadStep),
                            G_PRIORITY_DEFAULT, nullptr, on_read, reading.release());
}

}  // namespace

void read_call_body(WebKitURISchemeRequest* request, BodyRead done) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body completes at once with empty pieces, before any read is scheduled.
  if (stream == nullptr) return done(std::make_shared<BodyPieces>());
  auto reading = std::make_unique<Reading>();
  reading->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  reading->stream = stream;
  reading->done = std::move(done);
  read_step(std::move(reading));
}

}  // namespace orvandel::gtk
