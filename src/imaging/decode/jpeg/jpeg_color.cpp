#include "imaging/decode/jpeg/jpeg_color.h"

#include <algorithm>

namespace orvandel::imaging {
namespace {

// libjpeg's factors in 16 fractional bits, and the half that rounds its products.
constexpr int kCrToR = 91881;   // 1.40200
constexpr int kCbToB = 116130;  // 1.77200
constexpr int kCbToG = 22554;   // 0.34414
constexpr int kCrToG = 46802;   // 0.71414
constexpr int kHalf = 1 << 15;

std::uint8_t clamped(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// C++20 shifts negative values arithmetically, as libjpeg's RIGHT_SHIFT does here.
void ycc_to_rgb(int y, int cb, int cr, std::uint8_t* rgb) {
  const int cbx = cb - 128, crx = cr - 128;
  rgb[0] = clamped(y + ((kCrToR * crx + kHalf) >> 16));
  rgb[1] = clamped(y + ((-kCbToG * cbx + kHalf - kCrToG * crx) >> 16));
  rgb[2] = clamped(y + ((kCbToB * cbx + kHalf) >> 16));
}

void h1v1(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  for (std::size_t x = 0; x < width; ++x, rgb += 3)
    ycc_to_rgb(rows.y[x], rows.cb[x], rows.cr[x], rgb);
}

// How the weighted sum of two chroma samples is rounded, for output samples left and right of
// the chroma sample's centre: libjpeg rounds alternately half down and half up, so that no
// direction is favoured.
struct Rounding {
  int left;
  int right;
  int shift;
};
constexpr Rounding kOneRow{1, 2, 2};   // 3/4 and 1/4 of a sample
constexpr Rounding kTwoRows{8, 7, 4};  // the same of a vertical sum, itself 3/4 and 1/4

// Output sample x from chroma sample x / 2 and its neighbour on x's side (itself at the row's
// ends); `sum(i)` gives chroma sample i, or its vertical sum.
template <class Sum>
int upsampled(const Sum& sum, std::size_t x, std::size_t chroma_width, Rounding rounding) {
  const std::size_t i = x / 2;
  if (x % 2 == 0) {
    return (3 * sum(i) + sum(i == 0 ? 0 : i - 1) + rounding.left) >> rounding.shift;
  }
  return (3 * sum(i) + sum(std::min(i + 1, chroma_width - 1)) + rounding.right) >> rounding.shift;
}

void h2v1(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  const std::size_t chroma_width = (width + 1) / 2;
  auto cb = [&](std::size_t i) { return int{rows.cb[i]}; };
  auto cr = [&](std::size_t i) { return int{rows.cr[i]}; };
  for (std::size_t x = 0; x < width; ++x, rgb += 3) {
    ycc_to_rgb(rows.y[x], upsampled(cb, x, chroma_width, kOneRow),
               upsampled(cr, x, chroma_width, kOneRow), rgb);
  }
}

void h2v2(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  const std::size_t chroma_width = (width + 1) / 2;
  auto cb = [&](std::size_t i) { return 3 * rows.cb[i] + rows.cb_far[i]; };
  auto cr = [&](std::size_t i) { return 3 * rows.cr[i] + rows.cr_far[i]; };
  for (std::size_t x = 0; x < width; ++x, rgb += 3) {
    ycc_to_rgb(rows.y[x], upsampled(cb, x, chroma_width, kTwoRows),
               upsampled(cr, x, chroma_width, kTwoRows), rgb);
  }
}

constexpr JpegColorKernels kPortable{h1v1, h2v1, h2v2};

}  // namespace

const JpegColorKernels& portable_jpeg_color_kernels() { return kPortable; }

}  // namespace orvandel::imaging
