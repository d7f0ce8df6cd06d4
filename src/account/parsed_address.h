#pragma once
// An absolute address taken apart by libcurl's URL parser.
#include <optional>
#include <string>
#include <string_view>

#include "account/url_codec.h"
#include "common/outcome.h"

namespace orvandel {

struct ParsedAddress {
  std::optional<std::string> host;
  std::string path;  // "/" for an address without one
  FormPairs query;   // decoded pairs in order
};

// The parser's own text on failure.
Outcome<ParsedAddress> parse_address(const std::string& text);

// The value of the first pair named `key`.
std::optional<std::string> first_query_value(const FormPairs& pairs, std::string_view key);

}  // namespace orvandel
