#pragma once
// Opening an image file: the decoder is picked by the file name's extension alone.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/outcome.h"
#include "imaging/image.h"

namespace orvandel::imaging {

enum class ImageFormat : std::uint8_t {
  Jpeg,
  Png,
  Gif,
  WebP,
  Tiff,
  Tga,
  Dds,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Netpbm,
  Qoi,
  Farbfeld,
  Avif,  // recognised, but there is no decoder for it
};

// The format named by the extension of `path` (ASCII case-insensitive), if any.
std::optional<ImageFormat> format_from_path(std::string_view path);

// Reads and decodes the whole file; the image keeps its own pixel format.
Outcome<Image> decode_file(const std::string& path);

// Decodes an image held in memory, e.g. an embedded icon entry or fuzzer input.
Outcome<Image> decode_bytes(ImageFormat format, std::span<const std::uint8_t> bytes);

}  // namespace orvandel::imaging
