// QOI through the format's reference decoder (Debian's libqoi-dev ships it as a single header).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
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

constexpr std::uint8_t kEndMarker[] = {0, 0, 0, 0, 0, 0, 0, 1};

bool ends_with_marker(Bytes bytes) {
  return bytes.size() >= QOI_HEADER_SIZE + sizeof kEndMarker &&
         std::memcmp(bytes.data() + bytes.size() - sizeof kEndMarker, kEndMarker,
                     sizeof kEndMarker) == 0;
}

// Whether the chunks cover every pixel. The reference decoder repeats the last pixel past the end
// of the data, so a cut file would decode "successfully" with its last rows flat.
bool chunks_cover(Bytes chunks, std::uint64_t pixels) {
  std::size_t at = 0;
  while (pixels > 0 && at < chunks.size()) {
    const std::uint8_t tag = chunks[at];
    std::uint64_t covered = 1;
    if (tag == QOI_OP_RGB) {
      at += 4;
    } else if (tag == QOI_OP_RGBA) {
      at += 5;
    } else if ((tag & QOI_MASK_2) == QOI_OP_LUMA) {
      at += 2;
    } else {
      if ((tag & QOI_MASK_2) == QOI_OP_RUN) covered = (tag & 0x3fu) + 1;
      at += 1;
    }
    if (at > chunks.size()) return false;
    pixels -= std::min(covered, pixels);
  }
  return pixels == 0;
}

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
  const bool marked = ends_with_marker(bytes);
  const Bytes chunks =
      bytes.subspan(QOI_HEADER_SIZE)
          .first(bytes.size() - QOI_HEADER_SIZE - (marked ? sizeof kEndMarker : 0));
  // Every pixel present but the end marker missing: the reference decoder takes the last eight
  // bytes for the marker, so it is given a copy that has one.
  PooledVector<std::uint8_t> marked_copy;
  const std::uint64_t copy_bytes = marked ? 0 : bytes.size() + sizeof kEndMarker;
  const std::uint64_t library_copy = fits_budget(width, height, channels)
                                         ? std::uint64_t{width} * height * channels
                                         : kDecodeBudgetBytes;
  const Allocation allocation{.also_held = bytes.size() + copy_bytes + library_copy,
                              .zeroed = false};
  if (!fits_budget(width, height, channels, allocation.also_held)) {
    return too_large(width, height, kName);
  }
  if (!chunks_cover(chunks, std::uint64_t{width} * height)) {
    return corrupt_image(kName, "the data ends early");
  }
  auto image =
      allocate_image(width, height, PixelFormat{SampleType::U8, channels}, kName, allocation);
  if (!image) return image;
  if (bytes.size() + sizeof kEndMarker > static_cast<std::size_t>(INT32_MAX)) {
    return too_large(width, height, kName);
  }
  if (!marked) {
    marked_copy.assign(bytes.begin(), bytes.end());
    marked_copy.insert(marked_copy.end(), std::begin(kEndMarker), std::end(kEndMarker));
    bytes = marked_copy;
  }

  qoi_desc desc{};
  std::unique_ptr<void, FreeDeleter> decoded(
      qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 0));
  if (!decoded) return corrupt_image(kName, "invalid header or data");
  std::memcpy(image.value().pixels.data(), decoded.get(), image.value().pixels.size());
  return image;
}

}  // namespace orvandel::imaging
