#pragma once
// How the shell answers the web view's requests to the application's own origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/assets.h"

namespace orvandel {

struct ServedAsset {
  std::string key;  // the table key that yielded the content
  std::vector<std::uint8_t> content;
  std::string mime_type;
};

// Decompresses one stored Brotli stream into a new buffer first sized to the stream's length.
std::optional<std::vector<std::uint8_t>> decompress_asset(AssetBytes stream);

// The file for a request path (still percent-encoded, as in the URL). Unknown paths fall back to
// the page shell; nothing is cached and nothing is read from disk. Empty only when even the page
// shell is missing or broken.
std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view request_path);

}  // namespace orvandel
