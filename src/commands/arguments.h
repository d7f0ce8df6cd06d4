#pragma once
// Reading a command's parameters from the call's argument object. Every failure becomes the
// shell's argument error, which names the key and the command; the command's body never runs.
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace orvandel {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view message);
std::string missing_key_message(std::string_view command, std::string_view key);
std::string command_not_found_text(std::string_view command);

// The JSON reader's message for a failed conversion, without the library's bracketed code.
std::string json_reader_message(const nlohmann::json::exception& error);
std::string out_of_range_message(const nlohmann::json& value, std::intmax_t low,
                                 std::uintmax_t high);

// Converts one present JSON value to T. Integers are range-checked (the JSON library alone
// would wrap 300 into an 8-bit value); everything else uses the library's conversion.
template <class T>
Outcome<T> read_json_value(const nlohmann::json& value) {
  if constexpr (std::integral<T> && !std::same_as<T, bool>) {
    using Limits = std::numeric_limits<T>;
    const auto low = static_cast<std::intmax_t>(Limits::min());
    const auto high = static_cast<std::uintmax_t>(Limits::max());
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uintmax_t>();
      if (n > high) return fail(out_of_range_message(value, low, high));
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::intmax_t>();
      if (n < low || (n > 0 && static_cast<std::uintmax_t>(n) > high))
        return fail(out_of_range_message(value, low, high));
      return static_cast<T>(n);
    }
    if (value.is_number_float()) return fail(out_of_range_message(value, low, high));
  }
  try {
    return value.get<T>();
  } catch (const nlohmann::json::exception& error) {
    return fail(json_reader_message(error));
  }
}

// A required parameter: absent key, or arguments that are not an object, fail as missing.
// `reader` turns the present value into T, failing with the JSON reader's message.
template <class T, class Reader>
Outcome<T> read_required_with(std::string_view command, const nlohmann::json& args,
                              std::string_view key, Reader reader) {
  if (!args.is_object() || !args.contains(key))
    return fail(argument_error(command, key, missing_key_message(command, key)));
  Outcome<T> read = reader(args.at(key));
  if (!read) return fail(argument_error(command, key, read.error()));
  return read;
}

template <class T>
Outcome<T> read_required(std::string_view command, const nlohmann::json& args,
                         std::string_view key) {
  return read_required_with<T>(command, args, key, read_json_value<T>);
}

// An optional parameter: an absent key or null is "not given".
template <class T>
Outcome<std::optional<T>> read_optional(std::string_view command, const nlohmann::json& args,
                                        std::string_view key) {
  if (!args.is_object())
    return fail(argument_error(command, key, missing_key_message(command, key)));
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::optional<T>{};
  Outcome<T> read = read_json_value<T>(*found);
  if (!read) return fail(argument_error(command, key, read.error()));
  return std::optional<T>(std::move(read.value()));
}

}  // namespace orvandel
