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

// The ways idct_islow_blocks can run, for the tests: the same samples, and the same refusals.
using IdctBlocks = bool (*)(const std::int16_t* blocks, std::size_t count,
                            const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);
bool portable_idct_islow_blocks(const std::int16_t* blocks, std::size_t count,
                                const std::uint16_t* quant, std::uint8_t* out, std::size_t stride);
// Null without AVX-512 (foundation, byte and word, vector length, byte permutes, pair
// multiply-adds).
IdctBlocks avx512_idct_islow_blocks();

}  // namespace orvandel::imaging
