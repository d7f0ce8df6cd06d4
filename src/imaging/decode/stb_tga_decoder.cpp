// TGA through stb_image, compiled here with only its TGA reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "imaging/decode/stb_decoder.h"

namespace orvandel::imaging {

namespace {

// A run-length packet holds at most 128 pixels in a count byte and one pixel value.
std::uint64_t least_tga_bytes(Bytes bytes, std::uint64_t width, std::uint64_t height) {
  if (bytes.size() < 18) return UINT64_MAX;
  const std::uint64_t pixel_bytes = (bytes[16] + 7u) / 8;
  const bool run_length = bytes[2] >= 9;
  return run_length ? (width * height + 127) / 128 * (1 + pixel_bytes)
                    : width * height * pixel_bytes;
}

}  // namespace

Outcome<Image> decode_tga(Bytes bytes) {
  return stb::decode(bytes, "TGA", SampleType::U8, least_tga_bytes);
}

}  // namespace orvandel::imaging
