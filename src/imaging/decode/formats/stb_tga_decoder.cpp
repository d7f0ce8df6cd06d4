// TGA through stb_image, compiled here with only its TGA reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>

#include "imaging/decode/formats/stb_decoder.h"
#include "imaging/decode/little_endian.h"

namespace orvandel::imaging {

namespace {

constexpr std::size_t kHeaderSize = 18;

// Where the pixel data starts: after the header, the image id and the colour map.
std::uint64_t pixel_data_offset(Bytes bytes) {
  const std::uint64_t id_length = bytes[0];
  const bool has_colour_map = bytes[1] == 1;
  const std::uint64_t entries = bytes[5] | bytes[6] << 8;
  const std::uint64_t entry_bits = bytes[7];
  return kHeaderSize + id_length + (has_colour_map ? (entries * entry_bits + 7) / 8 : 0);
}

// Walks the run-length packets until they cover every pixel: each is a count byte, then one
// pixel value for a run or `count` values for a literal packet.
std::uint64_t run_length_end(Bytes bytes, std::uint64_t at, std::uint64_t pixels,
                             std::uint64_t pixel_bytes) {
  while (pixels > 0) {
    if (at >= bytes.size()) return UINT64_MAX;
    const std::uint8_t packet = bytes[at++];
    const std::uint64_t count = (packet & 0x7fu) + 1;
    at += packet & 0x80u ? pixel_bytes : count * pixel_bytes;
    pixels -= std::min(count, pixels);
  }
  return at;
}

// A TGA 2.0 file ends in a footer: the offsets of its extension and developer areas, then this
// signature. Those areas follow the pixel data, so their bytes are no pixels.
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";
constexpr std::size_t kFooterSize = 8 + sizeof kFooterSignature;

// Where the bytes after the pixel data begin: the file's end, or its first area after `start`.
std::uint64_t pixel_data_limit(Bytes bytes, std::uint64_t start) {
  if (bytes.size() < kHeaderSize + kFooterSize ||
      std::memcmp(bytes.data() + bytes.size() - sizeof kFooterSignature, kFooterSignature,
                  sizeof kFooterSignature) != 0) {
    return bytes.size();
  }
  std::uint64_t limit = bytes.size() - kFooterSize;
  for (std::size_t at : {bytes.size() - kFooterSize, bytes.size() - kFooterSize + 4}) {
    const std::uint64_t area = le32(bytes.data() + at);
    if (area >= start) limit = std::min(limit, area);
  }
  return limit;
}

std::uint64_t least_tga_bytes(Bytes bytes, std::uint64_t width, std::uint64_t height) {
  if (bytes.size() < kHeaderSize) return UINT64_MAX;
  const std::uint64_t pixel_bytes = (bytes[16] + 7u) / 8;
  const bool run_length = bytes[2] >= 9;
  const std::uint64_t start = pixel_data_offset(bytes);
  const std::uint64_t end = run_length ? run_length_end(bytes, start, width * height, pixel_bytes)
                                       : start + width * height * pixel_bytes;
  if (end == UINT64_MAX) return end;
  // The pixels must end before the areas that follow them.
  return end + (bytes.size() - pixel_data_limit(bytes, start));
}

}  // namespace

Outcome<Image> decode_tga(Bytes bytes) {
  return stb::decode(bytes, "TGA", SampleType::U8, least_tga_bytes);
}

}  // namespace orvandel::imaging
