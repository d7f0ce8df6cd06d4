#pragma once
// Reading the `items` argument: an array of CompressItem, each an object or an array of seven.
// Failures carry the JSON reader's message (what was found, what was expected); the dispatcher
// wraps them in its argument error for `items`.
#include <nlohmann/json.hpp>
#include <vector>

#include "commands/compress/compress_item.h"
#include "common/outcome.h"

namespace orvandel {

Outcome<std::vector<CompressItem>> read_compress_items(const nlohmann::json& items);

}  // namespace orvandel
