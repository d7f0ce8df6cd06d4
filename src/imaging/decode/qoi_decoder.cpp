// QOI through the format's reference decoder (Debian's libqoi-dev ships it as a single header).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "QOI";

std::uint32_t big_endian_32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

Outcome<Image> decode_qoi(Bytes bytes) {
  // The reference decoder allocates as soon as it has read the header: check it first.
  if (bytes.size() < QOI_HEADER_SIZE || std::memcmp(bytes.data(), "qoif", 4) != 0) {
    return corrupt_image(kName, "missing QOI signature");
  }
  const std::uint32_t width = big_endian_32(bytes.data() + 4);
  const std::uint32_t height = big_endian_32(bytes.data() + 8);
  const std::uint8_t channels = bytes[12];
  if (channels != 3 && channels != 4) return corrupt_image(kName, "invalid channel count");
  // The reference decoder repeats the last pixel past the end of the data; a cut file would pass.
  static constexpr std::uint8_t kEndMarker[] = {0, 0, 0, 0, 0, 0, 0, 1};
  if (bytes.size() < QOI_HEADER_SIZE + sizeof kEndMarker ||
      std::memcmp(bytes.data() + bytes.size() - sizeof kEndMarker, kEndMarker, sizeof kEndMarker) !=
          0) {
    return corrupt_image(kName, "the data ends early");
  }
  // No chunk byte stands for more than a run of 62 pixels: fewer bytes mean a cut file, which the
  // reference decoder would fill with copies of the last pixel.
  const std::uint64_t chunk_bytes = bytes.size() - QOI_HEADER_SIZE - sizeof kEndMarker;
  if (fits_budget(width, height, channels) && std::uint64_t{width} * height > chunk_bytes * 62) {
    return corrupt_image(kName, "the data ends early");
  }
  auto image = allocate_image(width, height, PixelFormat{SampleType::U8, channels}, kName);
  if (!image) return image;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return too_large(width, height, kName);

  qoi_desc desc{};
  std::unique_ptr<void, FreeDeleter> decoded(
      qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0));
  if (!decoded) return corrupt_image(kName, "invalid header or data");
  std::memcpy(image.value().pixels.data(), decoded.get(), image.value().pixels.size());
  return image;
}

}  // namespace orvandel::imaging
