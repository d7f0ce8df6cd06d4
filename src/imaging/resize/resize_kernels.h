#pragma once
// Inner loops of the resampler. Three sets exist: a portable one, one for AVX2 with FMA, and one
// whose vertical pass uses AVX-512; the resampler takes the best the processor offers, and tests
// compare them.
#include <cstddef>
#include <cstdint>

#include "imaging/resize/filter_bank.h"

namespace orvandel::imaging {

// Vertical: out[i] = sum over k < n of w[k] * rows[k * stride + i], for i < count, in float.
template <class T>
using VerticalPass = void (*)(const T* rows, std::size_t stride, const float* w, std::uint32_t n,
                              std::size_t count, float* out);

// Vertical passes for kVerticalGroup output rows at once over the rows from `rows` on: out[j]
// from the n[j] rows starting at row first[j], with weights w[j], each summed as VerticalPass
// sums it. Each source row is read once for every window it is in.
inline constexpr unsigned kVerticalGroup = 8;
struct VerticalWindows {
  const float* w[kVerticalGroup];
  std::uint32_t first[kVerticalGroup];
  std::uint32_t n[kVerticalGroup];
  float* out[kVerticalGroup];
};
template <class T>
using VerticalGroupPass = void (*)(const T* rows, std::size_t stride,
                                   const VerticalWindows& windows, std::size_t count);

// Horizontal: one row of pixels held as four floats each (lanes past the image's channels are
// ignored), followed by row_slack(bank) zero floats, filtered along x into bank.first.size() pixels
// of `channels` samples; integers are rounded and clamped.
template <class T>
using HorizontalPass = void (*)(const float* row, const FilterBank& bank, unsigned channels,
                                T* out);

// Horizontal passes over kHorizontalGroup rows with one bank, each row as HorizontalPass filters
// it.
inline constexpr unsigned kHorizontalGroup = 4;
template <class T>
using HorizontalGroupPass = void (*)(const float* const (&rows)[kHorizontalGroup],
                                     const FilterBank& bank, unsigned channels,
                                     T* const (&out)[kHorizontalGroup]);

// Rows of fewer than four channels, as the vertical pass writes them (`packed`: width pixels of
// `channels` floats, then four spare floats), to the horizontal pass's four floats per pixel. Lanes
// past the channels get the next pixel's first samples, which the horizontal pass ignores.
using SpreadPass = void (*)(const float* packed, unsigned channels, std::size_t width,
                            float* spread);

struct ResizeKernels {
  VerticalPass<std::uint8_t> vertical_u8;
  VerticalPass<std::uint16_t> vertical_u16;
  VerticalPass<float> vertical_f32;
  HorizontalPass<std::uint8_t> horizontal_u8;
  HorizontalPass<std::uint16_t> horizontal_u16;
  HorizontalPass<float> horizontal_f32;
  SpreadPass spread;
  // Null where passes in groups would not be quicker than one after the other.
  VerticalGroupPass<std::uint8_t> vertical_group_u8 = nullptr;
  // As vertical_group_u8 for rows of three channels, each output row written straight in the
  // horizontal pass's layout (count / 3 pixels of four floats) instead of packed for a spread.
  VerticalGroupPass<std::uint8_t> vertical_group_rgb_u8 = nullptr;
  HorizontalGroupPass<std::uint8_t> horizontal_group_u8 = nullptr;
};

// Spare zero floats a row needs after its last pixel for the horizontal pass over `bank`: the
// vector loops run every window over the bank's full stride of taps.
inline std::size_t row_slack(const FilterBank& bank) { return (std::size_t{bank.taps} + 4) * 4; }

// The spread of the portable and AVX2 sets: one copy per pixel.
void spread_to_four_lanes(const float* packed, unsigned channels, std::size_t width, float* spread);

const ResizeKernels& portable_resize_kernels();
// Null when the processor lacks AVX2 or FMA.
const ResizeKernels* avx2_resize_kernels();
// Null without AVX-512 (foundation, byte and word, vector length) or without the AVX2 set.
const ResizeKernels* avx512_resize_kernels();
const ResizeKernels& best_resize_kernels();

}  // namespace orvandel::imaging
