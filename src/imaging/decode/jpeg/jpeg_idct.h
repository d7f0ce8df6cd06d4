#pragma once
// libjpeg's accurate integer inverse DCT (its default method, JDCT_ISLOW) for the own baseline
// decoder, giving the samples libjpeg gives here.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

// Dequantizes and inverse-transforms `count` consecutive blocks (64 coefficients each, in natural
// row-major order, as the file stores them before dequantization) with `quant` (64 entries,
// natural order) into 8 x 8 samples: block b's top-left sample goes to out + 8 * b, its rows
// `stride` bytes apart. False, with some samples maybe written, when a block's values leave the
// range in which libjpeg's vector and scalar inverse DCTs agree (only files made to get there
// do); the caller then decodes with libjpeg instead.
bool idct_islow_blocks(const std::int16_t* blocks, std::size_t count, const std::uint16_t* quant,
                       std::uint8_t* out, std::size_t stride);

// idct_islow_blocks runs as vector code on the best target Highway's dispatch finds
// (jpeg_idct_vector.cpp); this is its reference, with the same samples and the same refusals.
bool portable_idct_islow_blocks(const std::int16_t* blocks, std::size_t count,
                                const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);

// The Highway target idct_islow_blocks runs on, and whether the own scan decoder and inverse DCT
// are faster than libjpeg's on it (which then keeps the step where they are not).
std::int64_t idct_target();
bool own_idct_pays();

}  // namespace orvandel::imaging
