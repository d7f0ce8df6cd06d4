// BMP through stb_image, compiled here with only its BMP reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "imaging/decode/stb_decoder.h"

namespace orvandel::imaging {

namespace {

// stb_image reads only uncompressed rows, each padded to four bytes.
std::uint64_t least_bmp_bytes(Bytes bytes, std::uint64_t width, std::uint64_t height) {
  if (bytes.size() < 30) return UINT64_MAX;
  // The old 12-byte core header has 16-bit dimensions, so its bit count comes earlier.
  const std::size_t bits_at = bytes[14] == 12 ? 24 : 28;
  const std::uint64_t bits = bytes[bits_at] | bytes[bits_at + 1] << 8;
  return (width * bits + 31) / 32 * 4 * height;
}

}  // namespace

Outcome<Image> decode_bmp(Bytes bytes) {
  return stb::decode(bytes, "BMP", SampleType::U8, least_bmp_bytes);
}

}  // namespace orvandel::imaging
