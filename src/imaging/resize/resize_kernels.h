#pragma once
// Inner loops of the resampler, written once with Highway and compiled for every vector target;
// Highway's dispatch hands out the set of the best target the processor runs. Every set gives the
// same floats: each sample's taps are summed in one order with fused multiply-adds (exact ones
// where the processor has none), whatever the vector width.
#include <cstddef>
#include <cstdint>

#include "imaging/resize/filter_bank.h"

namespace orvandel::imaging {

// Vertical: out[i] = sum over k < n of w[k] * rows[k * stride + i], for i < count, in float:
// fma(w[k], sample, sum) from k = 0 up, starting from zero.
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
// A pixel's window runs over n taps: the bank's stride for integer results when it is 4 to 32
// (the padding weights are zero and the samples finite), else the window's own count (an infinite
// float just past a window must not reach it). Sums P0 to P7 run over the taps below n rounded
// down to four, tap k into P(k mod 8); the pixel's sum is ((P0 + P2) + (P4 + P6)) + ((P1 + P3) +
// (P5 + P7)), and the remaining taps are added to it one after the other.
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
// `channels` floats, then four spare floats), to the horizontal pass's four floats per pixel:
// lane l of pixel x is packed[channels * x + l], so lanes past the channels get the next pixel's
// first samples, which the horizontal pass ignores.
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
  VerticalGroupPass<std::uint8_t> vertical_group_u8;
  // As vertical_group_u8 for rows of three channels, each output row written straight in the
  // horizontal pass's layout (count / 3 pixels of four floats, the fourth lane unspecified)
  // instead of packed for a spread.
  VerticalGroupPass<std::uint8_t> vertical_group_rgb_u8;
  HorizontalGroupPass<std::uint8_t> horizontal_group_u8;
  // The Highway target (HWY_AVX2, ...) these loops were compiled for.
  std::int64_t target;
};

// Spare zero floats a row needs after its last pixel for the horizontal pass over `bank`: the
// vector loops run every window over the bank's full stride of taps.
inline std::size_t row_slack(const FilterBank& bank) { return (std::size_t{bank.taps} + 4) * 4; }

// The set of the target Highway's dispatch chooses now: the best one the processor supports,
// unless a test or benchmark has narrowed the targets.
const ResizeKernels& best_resize_kernels();

}  // namespace orvandel::imaging
