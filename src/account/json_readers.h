#pragma once
// Readers for members of the account server's JSON replies. A member is present only when the
// value is an object holding that key; for every other value it is absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace orvandel {

// The member named `key`, or null when absent.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// The member read as a truth value: booleans as themselves, the integer 1, and the trimmed texts
// "1", "true", "success" (ASCII case ignored) are true, other numbers and texts false; absent for
// a missing member, null, an array or an object.
std::optional<bool> value_to_bool(const nlohmann::json* member);

// Whether the member says success: value_to_bool, and false where it gives nothing.
bool value_is_success(const nlohmann::json* member);

// Booleans as "1"/"0", numbers as the JSON writer writes them, strings untrimmed; absent for a
// missing member, null, an array or an object.
std::optional<std::string> value_to_string(const nlohmann::json* member);

// One JSON value of any kind from the text, or the reader's description of the fault.
Outcome<nlohmann::json> parse_json_text(const std::string& text);

// No white space, object members in ascending byte order of their keys.
std::string compact_json_text(const nlohmann::json& value);

}  // namespace orvandel
