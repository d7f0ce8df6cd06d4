/*
 * Turns a raw channel request into an IncomingMessage, and a Reply back into an HTTP answer.
 * decode_call_name strictly percent-decodes the name. parse_call_body splits the body at the first
 * NUL into JSON arguments and raw bytes. encode_reply picks the status and content type by reply
 * kind.
 */
#include "shell/channel/message.h"

#include <algorithm>

#include "commands/arguments.h"
#include "common/json_text.h"
#include "common/text.h"

namespace orvandel {
namespace {

Outcome<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must exist and be valid; unlike the asset path decoder, a stray "%" here
    // rejects the whole call.
    int high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low < 0) return fail("malformed call: bad percent-encoding in the name");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

EncodedReply json_reply(int status, const nlohmann::json& value) {
  return {status, "application/json", value.dump(), {}};
}

}  // namespace

std::string too_large_text() {
  // With the 256 MiB limit, the shift by 20 yields "256".
  return "malformed call: the message is larger than " + std::to_string(kMaxMessageBytes >> 20) +
         " MiB";
}

Outcome<std::string> decode_call_name(std::string_view encoded_name) {
  auto name = percent_decode(encoded_name);
  if (!name) return fail(name.error());
  if (name.value().empty()) return fail("malformed call: no command name");
  return name;
}

Outcome<IncomingMessage> parse_call_body(std::string name, std::vector<std::uint8_t> body) {
  // The size limit is checked before any parsing.
  if (body.size() > kMaxMessageBytes) return fail(too_large_text());
  IncomingMessage message;
  message.name = std::move(name);
  auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  std::string_view json_text(reinterpret_cast<const char*>(body.data()),
                             static_cast<std::size_t>(nul - body.begin()));
  // An empty JSON part, including a body that starts with NUL, keeps the default empty object.
  if (!json_text.empty()) {
    try {
      auto args = parse_json_within_nesting(json_text);
      if (!args) return fail("malformed call: " + json_nesting_text());
      message.args = std::move(*args);
    } catch (const nlohmann::json::exception& error) {
      return fail("malformed call: the arguments are not JSON: " + json_reader_message(error));
    }
  }
  if (nul != body.end()) {
    message.has_bytes = true;
    // Dropping the JSON and the NUL in place keeps the rest in the same buffer. For a body of
    // {"a":1}, a NUL, then XY, args become {"a":1} and bytes "XY". A NUL at the very end still
    // sets has_bytes, with empty bytes.
    body.erase(body.begin(), nul + 1);
    message.bytes = std::move(body);
  }
  return message;
}

Outcome<IncomingMessage> parse_message(std::string_view encoded_name,
                                       std::vector<std::uint8_t> body) {
  auto name = decode_call_name(encoded_name);
  if (!name) return fail(name.error());
  return parse_call_body(std::move(name.value()), std::move(body));
}

EncodedReply encode_reply(Reply reply) {
  switch (reply.kind) {
    case Reply::Kind::Raw:
      return {200, "application/octet-stream", {}, std::move(reply.bytes)};
    case Reply::Kind::Error:
      // Error texts may quote raw input (a path); bad UTF-8 in them must not lose the answer.
      return {400,
              "application/json",
              nlohmann::json(reply.error)
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              {}};
    case Reply::Kind::Value:
      break;
  }
  try {
    // The default dump throws on invalid UTF-8 in a string, and the catch turns that into a 400
    // carrying the writer's message.
    return {200, "application/json", reply.value.dump(), {}};
  } catch (const nlohmann::json::exception& error) {
    return json_reply(400, json_reader_message(error));
  }
}

}  // namespace orvandel
