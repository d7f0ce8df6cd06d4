// farbfeld, written here: its whole definition is a 16-byte header and big-endian 16-bit RGBA,
// which needs no library.
#include <cstring>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "farbfeld";
constexpr std::size_t kHeaderSize = 16;

// Assembles four bytes most significant first, so the bytes 00 00 01 02 give 258.
std::uint32_t big_endian_32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Outcome<Image> decode_farbfeld(Bytes bytes) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "farbfeld", 8) != 0) {
    return corrupt_image(kName, "missing farbfeld signature");
  }
  const std::uint64_t width = big_endian_32(bytes.data() + 8),
                      height = big_endian_32(bytes.data() + 12);
  // The budget is checked at 8 bytes a pixel, four 16-bit samples, before the file length is
  // compared with the pixel count below.
  if (!fits_budget(width, height, 8)) return too_large(width, height, kName);
  // Dividing the bytes after the header by 8, instead of multiplying the pixel count, compares
  // whole pixels: a 2x2 image needs 32 bytes, and 31 give 3 < 4 and are refused; bytes past the
  // last pixel are ignored.
  if ((bytes.size() - kHeaderSize) / 8 < width * height)
    return corrupt_image(kName, "the data ends early");
  auto image = allocate_image(width, height, PixelFormat{SampleType::U16, 4}, kName,
                              {.also_held = bytes.size()});
  if (!image) return image;
  auto& pixels = image.value().pixels;
  const std::uint8_t* in = bytes.data() + kHeaderSize;
  auto* out = reinterpret_cast<std::uint16_t*>(pixels.data());
  // Each 16-bit sample is rebuilt from its big-endian pair and stored in native order; n is the
  // sample count, four a pixel.
  for (std::size_t i = 0, n = pixels.size() / 2; i < n; ++i, in += 2) {
    out[i] = static_cast<std::uint16_t>(in[0] << 8 | in[1]);
  }
  return image;
}

}  // namespace orvandel::imaging
