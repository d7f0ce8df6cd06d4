#pragma once
// Reading JSON text that comes from outside (a page, a server) with a bound on its nesting.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvandel {

inline constexpr int kMaxJsonNesting = 512;

// The value of the text, or nothing when arrays and objects nest deeper than kMaxJsonNesting
// levels: copying, comparing or writing out such a value recurses once per level and would
// overflow a thread's stack. Throws the reader's exception for text that is not JSON.
std::optional<nlohmann::json> parse_json_within_nesting(std::string_view text);

// "JSON nesting deeper than 512 levels"
std::string json_nesting_text();

}  // namespace orvandel
