#pragma once
// Encoders and decoders for the pieces of addresses and form bodies the account client builds.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvandel {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded as the WHATWG URL standard serialises it, pairs in order.
std::string form_urlencode(const FormPairs& pairs);

// Keeps A-Z, a-z, 0-9, "-", ".", "_", "~"; every other byte becomes "%" and two upper-case hex
// digits.
std::string percent_encode_component(std::string_view text);

// A query (without its "?") as pairs in order, keys and values decoded by the form rules
// (plus as blank, percent escapes, invalid UTF-8 replaced).
FormPairs decode_query_pairs(std::string_view query);

}  // namespace orvandel
