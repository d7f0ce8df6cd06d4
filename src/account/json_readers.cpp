/*
 * Turns members of parsed JSON into optional booleans and strings, and parses and prints JSON
 * text. json_member gives null for anything that is not an object holding the key, and the value
 * readers map that null to an empty result.
 */
#include "account/json_readers.h"

#include <cstdint>

#include "common/json_text.h"
#include "common/text.h"

namespace orvandel {
namespace {

// `lower` must already be in lower case: only `text` is folded, and only its ASCII letters.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<bool> value_to_bool(const nlohmann::json* member) {
  if (member == nullptr) return std::nullopt;
  const nlohmann::json& v = *member;
  if (v.is_boolean()) return v.get<bool>();
  // Only exactly 1 counts, so 2 or -1 gives false.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 1;
  if (v.is_number_integer()) return v.get<std::int64_t>() == 1;
  if (v.is_number()) return false;  // 1.0 and 1e0 carry a fraction or exponent
  if (v.is_string()) {
    // Example: " TRUE " trims to "TRUE", which folds to "true" and gives true.
    const std::string_view text = trim_unicode_whitespace(v.get_ref<const std::string&>());
    return text == "1" || equals_ignoring_ascii_case(text, "true") ||
           equals_ignoring_ascii_case(text, "success");
  }
  return std::nullopt;
}

bool value_is_success(const nlohmann::json* member) {
  return value_to_bool(member).value_or(false);
}

std::optional<std::string> value_to_string(const nlohmann::json* member) {
  if (member == nullptr) return std::nullopt;
  const nlohmann::json& v = *member;
  if (v.is_boolean()) return std::string(v.get<bool>() ? "1" : "0");
  if (v.is_number()) return v.dump();
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

Outcome<nlohmann::json> parse_json_text(const std::string& text) {
  try {
    auto value = parse_json_within_nesting(text);
    // An empty result from parse_json_within_nesting is reported with json_nesting_text; reader
    // exceptions become failures below.
    if (!value) return fail(json_nesting_text());
    return std::move(*value);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

std::string compact_json_text(const nlohmann::json& value) {
  // The replace handler writes invalid UTF-8 in strings as U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace orvandel
