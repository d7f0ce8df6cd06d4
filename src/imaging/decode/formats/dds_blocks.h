#pragma once
// The block-compressed texture formats of DirectDraw Surfaces (BC1 to BC5), one 4x4 block at a
// time.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging::dds {

// Each writes the block's 16 pixels, row by row, `channels` bytes each, into `out`.
void decode_bc1(const std::uint8_t* block, std::uint8_t out[16 * 4]);
void decode_bc2(const std::uint8_t* block, std::uint8_t out[16 * 4]);
void decode_bc3(const std::uint8_t* block, std::uint8_t out[16 * 4]);
void decode_bc4(const std::uint8_t* block, std::uint8_t out[16 * 1]);
void decode_bc5(const std::uint8_t* block, std::uint8_t out[16 * 3]);

}  // namespace orvandel::imaging::dds
