#pragma once
// Reading a call's body from the engine without holding up the main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "common/outcome.h"
#include "shell/channel/body_pieces.h"

namespace orvandel::gtk {

using BodyRead = std::function<void(Outcome<std::shared_ptr<BodyPieces>>)>;

// Reads the body in steps driven by the event loop, each one a bounded copy, and stops one byte
// past the channel's limit. `done` runs on the main thread, once.
void read_call_body(WebKitURISchemeRequest* request, BodyRead done);

}  // namespace orvandel::gtk
