// A file cut short must fail or give the whole file's pixels: a shorter prefix that decodes to
// other pixels is incomplete pixel data reported as an image. Each input that decodes in some
// format is cut by its last byte and to half its length, and decoded again in that format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "imaging/decode/decode.h"

namespace {

using orvandel::imaging::ImageFormat;

// Where no decoder can tell a cut: the last sample of a plain-text Netpbm file ("25" is a whole
// number, and so is "255"), and arithmetic-coded JPEG, whose decoder supplies zeros after a
// marker by design, since its encoder may drop the trailing zero bytes of a scan.
bool cut_is_undetectable(ImageFormat format, std::span<const std::uint8_t> bytes) {
  if (format == ImageFormat::Netpbm) {
    return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '3');
  }
  if (format != ImageFormat::Jpeg) return false;
  // Arithmetic-coding frames (SOF9 to SOF15) and conditioning tables (DAC) are C9 to CF.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC9 && bytes[i + 1] <= 0xCF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes{data, size};
  for (int f = 0; f < static_cast<int>(ImageFormat::Avif); ++f) {
    const auto format = static_cast<ImageFormat>(f);
    if (cut_is_undetectable(format, bytes)) continue;
    auto whole = orvandel::imaging::decode_bytes(format, bytes);
    if (!whole.ok()) continue;
    for (std::size_t cut : {size - 1, size / 2}) {
      auto part = orvandel::imaging::decode_bytes(format, bytes.first(cut));
      if (!part.ok()) continue;
      const auto& a = whole.value();
      const auto& b = part.value();
      if (a.width != b.width || a.height != b.height || a.format.sample != b.format.sample ||
          a.format.channels != b.format.channels || a.pixels != b.pixels) {
        std::fprintf(stderr, "format %d: the first %zu of %zu bytes decode to other pixels\n", f,
                     cut, size);
        __builtin_trap();
      }
    }
  }
  return 0;
}
