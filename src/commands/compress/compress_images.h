#pragma once
// The `compress_images` command: decode, resize when asked, and write JPEG or PNG files into one
// output folder, never overwriting anything; one result per item, in order. Runs on the calling
// thread, item after item, and never fails as a whole.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/compress/compress_item.h"

namespace orvandel {

// One CompressResult per item, each an object with its members in their fixed order.
nlohmann::ordered_json compress_images(const std::vector<CompressItem>& items,
                                       const std::optional<std::string>& output_dir);

// One item into `folder`, which the batch has resolved and created.
CompressResult compress_one(const CompressItem& item, const std::string& folder);

}  // namespace orvandel
