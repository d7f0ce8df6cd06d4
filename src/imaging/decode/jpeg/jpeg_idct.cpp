#include "imaging/decode/jpeg/jpeg_idct.h"

#include <array>

namespace orvandel::imaging {
namespace {

// libjpeg's fixed point: 13 fractional bits in the products, 2 more kept between the passes.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr std::int64_t kFix0298631336 = 2446;
constexpr std::int64_t kFix0390180644 = 3196;
constexpr std::int64_t kFix0541196100 = 4433;
constexpr std::int64_t kFix0765366865 = 6270;
constexpr std::int64_t kFix0899976223 = 7373;
constexpr std::int64_t kFix1175875602 = 9633;
constexpr std::int64_t kFix1501321110 = 12299;
constexpr std::int64_t kFix1847759065 = 15137;
constexpr std::int64_t kFix1961570560 = 16069;
constexpr std::int64_t kFix2053119869 = 16819;
constexpr std::int64_t kFix2562915447 = 20995;
constexpr std::int64_t kFix3072711026 = 25172;

// Where libjpeg's two inverse DCTs part. Its vector code (here AVX2) keeps the low 16 bits of
// coefficient x quantizer, adds x0 + x4, x0 - x4, x1 + x5 and x3 + x7 of a column or row in 16
// bits, keeps the first pass's results in 16 bits with saturation, and saturates the samples; its
// scalar code is exact but for its range-limit table, which masks a sample with 1023 and so clamps
// it right only from -512 to 511. Samples within [-512, 511] before 128 is added are the one
// bound the exact arithmetic here needs, as each pass is an integer matrix M (rows of 8192,
// +-11363, +-10703, ...) whose singular values lie between 23168.7 and 23171.9:
// - a row of such samples has |M w| <= 2^27 + 2^17 in each of its 8 sums, so the Euclidean length
//   of its first-pass results w is at most sqrt(8) (2^27 + 2^17) / 23168.7 < 16402, and no two of
//   them add up to more than 16402 sqrt(2) < 23196: no 16-bit overflow in the second pass.
// - a block of such rows has a column of w no longer than sqrt(8) 16402 < 46392, so its
//   dequantized column is no longer than 2048 (46392 + sqrt(2)) / 23168.7 < 4102: no 16-bit
//   overflow in the first pass.
// - both passes' 32-bit sums stay below 2^31 for any 16-bit inputs: the largest absolute row sum
//   of M is 61214, and 61214 * 2^15 + 2^17 < 2^31.
// Real files are far inside: an encoder writes round(F / q) only where |F| >= q / 2, so its
// products are at most 2 |F|, under 2048 for 8-bit samples, and its samples stray from [-128,
// 127] by quantization noise, not by hundreds.
constexpr int kSampleLow = -512;
constexpr int kSampleHigh = 511;

constexpr std::int64_t descale(std::int64_t x, int bits) {
  return (x + (std::int64_t{1} << (bits - 1))) >> bits;
}

// One column or row, in libjpeg's order of operations: in[k * step] to out[k * step], descaled by
// `bits`.
void idct8(const std::int64_t* in, std::size_t step, int bits, std::int64_t* out) {
  // Even part.
  std::int64_t z2 = in[2 * step], z3 = in[6 * step];
  std::int64_t z1 = (z2 + z3) * kFix0541196100;
  std::int64_t tmp2 = z1 + z3 * -kFix1847759065;
  std::int64_t tmp3 = z1 + z2 * kFix0765366865;
  z2 = in[0];
  z3 = in[4 * step];
  std::int64_t tmp0 = (z2 + z3) * (std::int64_t{1} << kConstBits);
  std::int64_t tmp1 = (z2 - z3) * (std::int64_t{1} << kConstBits);
  const std::int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const std::int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;

  // Odd part.
  tmp0 = in[7 * step];
  tmp1 = in[5 * step];
  tmp2 = in[3 * step];
  tmp3 = in[1 * step];
  z1 = tmp0 + tmp3;
  z2 = tmp1 + tmp2;
  z3 = tmp0 + tmp2;
  std::int64_t z4 = tmp1 + tmp3;
  const std::int64_t z5 = (z3 + z4) * kFix1175875602;
  tmp0 *= kFix0298631336;
  tmp1 *= kFix2053119869;
  tmp2 *= kFix3072711026;
  tmp3 *= kFix1501321110;
  z1 *= -kFix0899976223;
  z2 *= -kFix2562915447;
  z3 = z3 * -kFix1961570560 + z5;
  z4 = z4 * -kFix0390180644 + z5;
  tmp0 += z1 + z3;
  tmp1 += z2 + z4;
  tmp2 += z2 + z3;
  tmp3 += z1 + z4;

  out[0] = descale(tmp10 + tmp3, bits);
  out[7 * step] = descale(tmp10 - tmp3, bits);
  out[1 * step] = descale(tmp11 + tmp2, bits);
  out[6 * step] = descale(tmp11 - tmp2, bits);
  out[2 * step] = descale(tmp12 + tmp1, bits);
  out[5 * step] = descale(tmp12 - tmp1, bits);
  out[3 * step] = descale(tmp13 + tmp0, bits);
  out[4 * step] = descale(tmp13 - tmp0, bits);
}

// One block; false where it leaves the bounds above.
bool idct_block(const std::int16_t* coefficients, const std::uint16_t* quant, std::uint8_t* out,
                std::size_t stride) {
  std::array<std::int64_t, 64> values;
  for (std::size_t i = 0; i < 64; ++i) values[i] = std::int64_t{coefficients[i]} * quant[i];
  std::array<std::int64_t, 64> columns;
  for (std::size_t x = 0; x < 8; ++x) idct8(&values[x], 8, kConstBits - kPass1Bits, &columns[x]);
  std::array<std::int64_t, 64> samples;
  bool in_range = true;
  for (std::size_t y = 0; y < 8; ++y)
    idct8(&columns[8 * y], 1, kConstBits + kPass1Bits + 3, &samples[8 * y]);
  for (std::size_t y = 0; y < 8; ++y) {
    for (std::size_t x = 0; x < 8; ++x) {
      const std::int64_t sample = samples[8 * y + x];
      in_range &= sample >= kSampleLow && sample <= kSampleHigh;
      out[y * stride + x] = static_cast<std::uint8_t>(sample < -128  ? 0
                                                      : sample > 127 ? 255
                                                                     : sample + 128);
    }
  }
  return in_range;
}

}  // namespace

bool portable_idct_islow_blocks(const std::int16_t* blocks, std::size_t count,
                                const std::uint16_t* quant, std::uint8_t* out, std::size_t stride) {
  bool in_range = true;
  for (std::size_t b = 0; b < count; ++b)
    in_range &= idct_block(blocks + 64 * b, quant, out + 8 * b, stride);
  return in_range;
}

}  // namespace orvandel::imaging
