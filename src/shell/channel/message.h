#pragma once
// The message form of the command channel, independent of the web engine.
//
// A call is one HTTP POST from the page to ipc://localhost/<name>, where <name> is the
// percent-encoded command or shell operation ("open_external_url", "fs:write-file"). The body is
// the UTF-8 JSON text of the argument object, optionally followed by one NUL byte and raw bytes
// (file contents: JSON text never holds a raw NUL, so the first one ends the JSON part). An
// empty JSON part means no arguments.
//
// The answer comes back as the response: status 200 with Content-Type application/json carries
// the success value as JSON; 200 with application/octet-stream carries raw bytes; status 400
// with application/json carries the error text as one JSON string. Who called is never read from
// the message: the shell takes it from the engine-set Origin header and its own web view records.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"

namespace orvandel {

inline constexpr std::size_t kMaxMessageBytes = std::size_t{256} << 20;
inline constexpr std::string_view kChannelScheme = "ipc";

struct Reply {
  enum class Kind { Value, Raw, Error };
  Kind kind = Kind::Value;
  // Ordered, so a record keeps its members in the order its writer gave them.
  nlohmann::ordered_json value;
  std::vector<std::uint8_t> bytes;
  std::string error;

  static Reply of(nlohmann::ordered_json value) { return {Kind::Value, std::move(value), {}, {}}; }
  static Reply of_bytes(std::vector<std::uint8_t> bytes) {
    return {Kind::Raw, nullptr, std::move(bytes), {}};
  }
  static Reply failure(std::string text) { return {Kind::Error, nullptr, {}, std::move(text)}; }
  static Reply from(Outcome<nlohmann::json> outcome) {
    return outcome ? of(std::move(outcome.value())) : failure(outcome.error());
  }
};

// Carries one answer back to the page; callable from any thread, used once.
using ReplyFn = std::function<void(Reply)>;

struct IncomingMessage {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::vector<std::uint8_t> bytes;
  bool has_bytes = false;
};

// `encoded_name` is the request path without its leading slash. The name alone decides whether
// the call may run, so it is read before anything of the body.
Outcome<std::string> decode_call_name(std::string_view encoded_name);
// Takes the body over: the raw bytes after the NUL stay in its buffer rather than being copied.
// The JSON part may nest at most kMaxJsonNesting levels.
Outcome<IncomingMessage> parse_call_body(std::string name, std::vector<std::uint8_t> body);
// Both of the above.
Outcome<IncomingMessage> parse_message(std::string_view encoded_name,
                                       std::vector<std::uint8_t> body);
std::string too_large_text();

struct EncodedReply {
  int status;
  std::string content_type;
  std::string body;                 // JSON text
  std::vector<std::uint8_t> bytes;  // raw bytes, moved from the reply
};

// A success value that cannot be written as JSON becomes the writer's error text.
EncodedReply encode_reply(Reply reply);

}  // namespace orvandel
