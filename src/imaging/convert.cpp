/*
 * Converts one row of an Image with 8-bit, 16-bit or float samples and one to four channels into
 * packed 8-bit RGB or RGBA. row_to finds the row at y times row_bytes(). It copies the row
 * unchanged when the row is already 8-bit with the target channel count. Otherwise it dispatches
 * on the sample type to convert_row, which scales each sample through the matching to8 overload.
 */
#include "imaging/convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvandel::imaging {
namespace {

// The identity overload lets convert_row use the same template body for 8-bit rows.
inline std::uint8_t to8(std::uint8_t v) { return v; }
// Rounds v * 255 / 65535 to the nearest integer.
inline std::uint8_t to8(std::uint16_t v) { return static_cast<std::uint8_t>((v + 128u) / 257u); }
inline std::uint8_t to8(float v) {
  // Comparisons with NaN are false, so the negated test sends NaN, zero and negatives to 0.
  if (!(v > 0.0f)) return 0;  // also NaN
  // Values above 1 clamp to 255, and the added 0.5 rounds: 0.5 gives 127.5 + 0.5, which truncates
  // to 128.
  return static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// OutC is 3 or 4; a missing alpha becomes opaque.
template <class T, unsigned OutC>
void convert_row(const T* in, unsigned channels, std::uint32_t width, std::uint8_t* out) {
  for (std::uint32_t x = 0; x < width; ++x, in += channels, out += OutC) {
    // One or two channels are read as grey with an optional alpha, so only in[0] is colour.
    if (channels <= 2) {
      out[0] = out[1] = out[2] = to8(in[0]);
    } else {
      out[0] = to8(in[0]);
      out[1] = to8(in[1]);
      out[2] = to8(in[2]);
    }
    if constexpr (OutC == 4) {
      // A grey row takes its alpha from in[1] and an RGBA row from in[3]; one or three channels
      // get opaque 255.
      out[3] = channels == 2 ? to8(in[1]) : channels == 4 ? to8(in[3]) : std::uint8_t{255};
    }
  }
}

template <unsigned OutC>
void row_to(const Image& image, std::uint32_t y, std::uint8_t* out) {
  const std::byte* row = image.pixels.data() + std::size_t{y} * image.row_bytes();
  const unsigned channels = image.format.channels;
  if (image.format.sample == SampleType::U8 && channels == OutC) {
    // Copies row_bytes() bytes, so `out` must hold at least that many.
    std::memcpy(out, row, image.row_bytes());
    return;
  }
  switch (image.format.sample) {
    case SampleType::U8:
      return convert_row<std::uint8_t, OutC>(reinterpret_cast<const std::uint8_t*>(row), channels,
                                             image.width, out);
    case SampleType::U16:
      return convert_row<std::uint16_t, OutC>(reinterpret_cast<const std::uint16_t*>(row), channels,
                                              image.width, out);
    case SampleType::F32:
      return convert_row<float, OutC>(reinterpret_cast<const float*>(row), channels, image.width,
                                      out);
  }
}

}  // namespace

void row_to_rgb8(const Image& image, std::uint32_t y, std::uint8_t* out) {
  row_to<3>(image, y, out);
}

void row_to_rgba8(const Image& image, std::uint32_t y, std::uint8_t* out) {
  row_to<4>(image, y, out);
}

}  // namespace orvandel::imaging
