// BMP through stb_image, compiled here with only its BMP reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <algorithm>

#include "imaging/decode/formats/stb_decoder.h"

namespace orvandel::imaging {

namespace {

std::uint64_t le32(Bytes bytes, std::size_t at) {
  return std::uint64_t{bytes[at]} | std::uint64_t{bytes[at + 1]} << 8 |
         std::uint64_t{bytes[at + 2]} << 16 | std::uint64_t{bytes[at + 3]} << 24;
}

// stb_image reads only uncompressed rows, each padded to four bytes, from the pixel data offset
// of the file header on (or right after the headers, when the offset points into them).
std::uint64_t least_bmp_bytes(Bytes bytes, std::uint64_t width, std::uint64_t height) {
  if (bytes.size() < 30) return UINT64_MAX;
  const std::uint64_t header_size = le32(bytes, 14);
  // The old 12-byte core header has 16-bit dimensions, so its bit count comes earlier.
  const std::size_t bits_at = header_size == 12 ? 24 : 28;
  const std::uint64_t bits = bytes[bits_at] | bytes[bits_at + 1] << 8;
  const std::uint64_t rows = (width * bits + 31) / 32 * 4 * height;
  return std::max(le32(bytes, 10), 14 + header_size) + rows;
}

}  // namespace

Outcome<Image> decode_bmp(Bytes bytes) {
  return stb::decode(bytes, "BMP", SampleType::U8, least_bmp_bytes);
}

}  // namespace orvandel::imaging
