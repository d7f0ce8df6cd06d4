#pragma once
// Inner loops of the resampler, built for the widest vector unit the processor offers.
#include <cstddef>
#include <cstdint>

#include "imaging/filter_bank.h"

namespace orvandel::imaging {

// out[i] = sum over k < n of w[k] * rows[k * stride + i], for i < count, in float.
void vertical_pass(const std::uint8_t* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out);
void vertical_pass(const std::uint16_t* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out);
void vertical_pass(const float* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out);

// One row of interleaved float samples (`channels` per pixel, followed by at least three spare
// floats) filtered along x into bank.first.size() pixels, rounded and clamped for integers.
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels,
                     std::uint8_t* out);
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels,
                     std::uint16_t* out);
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels, float* out);

// Spare floats the horizontal pass may read past the last pixel of a row.
inline constexpr std::size_t kRowSlack = 4;

}  // namespace orvandel::imaging
