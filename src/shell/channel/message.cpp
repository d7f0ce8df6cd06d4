#include "shell/channel/message.h"

#include <algorithm>

#include "commands/arguments.h"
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
    int high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (low < 0) return fail("malformed call: bad percent-encoding in the name");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

EncodedReply json_reply(int status, const nlohmann::json& value) {
  return {status, "application/json", value.dump()};
}

}  // namespace

std::string too_large_text() {
  return "malformed call: the message is larger than " + std::to_string(kMaxMessageBytes >> 20) +
         " MiB";
}

Outcome<IncomingMessage> parse_message(std::string_view encoded_name,
                                       std::span<const std::uint8_t> body) {
  if (body.size() > kMaxMessageBytes) return fail(too_large_text());
  auto name = percent_decode(encoded_name);
  if (!name) return fail(name.error());
  if (name.value().empty()) return fail("malformed call: no command name");

  IncomingMessage message;
  message.name = std::move(name.value());
  auto nul = std::find(body.begin(), body.end(), std::uint8_t{0});
  std::string_view json_text(reinterpret_cast<const char*>(body.data()),
                             static_cast<std::size_t>(nul - body.begin()));
  if (nul != body.end()) {
    message.has_bytes = true;
    message.bytes.assign(nul + 1, body.end());
  }
  if (!json_text.empty()) {
    try {
      message.args = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& error) {
      return fail("malformed call: the arguments are not JSON: " + json_reader_message(error));
    }
  }
  return message;
}

EncodedReply encode_reply(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Raw:
      return {200, "application/octet-stream",
              std::string(reinterpret_cast<const char*>(reply.bytes.data()), reply.bytes.size())};
    case Reply::Kind::Error:
      // Error texts may quote raw input (a path); bad UTF-8 in them must not lose the answer.
      return {400, "application/json",
              nlohmann::json(reply.error)
                  .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    case Reply::Kind::Value:
      break;
  }
  try {
    return {200, "application/json", reply.value.dump()};
  } catch (const nlohmann::json::exception& error) {
    return json_reply(400, json_reader_message(error));
  }
}

}  // namespace orvandel
