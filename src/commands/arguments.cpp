/*
 * Builds the error texts that the argument readers return. A missing key reads, for example,
 * "invalid argument name of command open: open misses the required key name", because
 * argument_error wraps missing_key_message's text.
 */
#include "commands/arguments.h"

#include "common/text.h"

namespace orvandel {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view message) {
  std::string text = "invalid argument ";
  text.append(key).append(" of command ").append(command).append(": ").append(message);
  return text;
}

std::string missing_key_message(std::string_view command, std::string_view key) {
  std::string text(command);
  text.append(" misses the required key ").append(key);
  return text;
}

// The name is the page's, of any length: it is shown cut, the answer staying small.
std::string command_not_found_text(std::string_view command) {
  std::string text = "command ";
  text.append(shortened(command)).append(" not found");
  return text;
}

std::string json_reader_message(const nlohmann::json::exception& error) {
  std::string_view text = error.what();
  // Library messages begin with "[json.exception.<kind>.<id>] ". The prefix is dropped only when
  // its closing "] " is found, so any other text passes unchanged.
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string out_of_range_message(const nlohmann::json& value, std::intmax_t low,
                                 std::uintmax_t high) {
  // Separate signed and unsigned bounds let a 64-bit type's range print whole, for example 0 to
  // 18446744073709551615 for uint64_t.
  return "number " + value.dump() + " is out of range: expected an integer from " +
         std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace orvandel
