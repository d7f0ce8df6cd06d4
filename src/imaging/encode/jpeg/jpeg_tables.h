#pragma once
// The fixed parts of the one JPEG profile the own encoder writes: the scaled quantisation tables
// with their reciprocal divisors, the Huffman codes of the standard's example tables, and the
// marker segments before and after the entropy-coded data, all as libjpeg forms them.
#include <array>
#include <cstdint>
#include <vector>

namespace orvandel::imaging {

// Natural (row-major) index of the k-th coefficient in zig-zag order.
inline constexpr std::array<std::uint8_t, 64> kJpegZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Division of a DCT output (which the integer DCT scales by 8) by 8 * quantiser, rounded half
// away from zero, as a multiply-high by `reciprocal` of |x| + `correction` followed by a
// multiply-high by `scale`: libjpeg's exact form, so every rounding matches.
struct JpegDivisors {
  std::array<std::uint16_t, 64> reciprocal;
  std::array<std::uint16_t, 64> correction;
  std::array<std::uint16_t, 64> scale;
};

// Code and length of each of the 256 symbols of one Huffman table (length 0: unused).
struct JpegHuffmanCodes {
  std::array<std::uint16_t, 256> code;
  std::array<std::uint8_t, 256> length;
};

struct JpegTables {
  // Natural order; [0] luminance, [1] chrominance.
  std::array<std::array<std::uint16_t, 64>, 2> quantisers;
  std::array<JpegDivisors, 2> divisors;
  std::array<JpegHuffmanCodes, 2> dc;
  std::array<JpegHuffmanCodes, 2> ac;
};

// Quality clamped to 1..100 and scaled by the IJG rule, entries kept within 1..255.
JpegTables jpeg_tables(int quality);

// SOI, APP0 (JFIF 1.02, 1:1), DQT, SOF0, DHT and SOS for a three-component 4:4:4 image.
void append_jpeg_headers(std::vector<std::uint8_t>& out, const JpegTables& tables,
                         std::uint32_t width, std::uint32_t height);

}  // namespace orvandel::imaging
