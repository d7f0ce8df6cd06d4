#pragma once
// An absolute URL split into the parts the program looks at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace orvandel {

struct Url {
  std::string text;  // normalised form
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string path;
};

Outcome<Url> parse_url(std::string_view text);

}  // namespace orvandel
