// The inverse DCT with AVX-512, four blocks at once: each 128-bit lane holds one block's row (or,
// in the second pass, the pairs of one block's columns). Each pass is libjpeg's exact integer
// sums, formed as multiply-adds of coefficient pairs, so the samples are the portable ones.
#include "imaging/decode/jpeg/jpeg_idct.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's shuffle and shift intrinsics start from _mm512_undefined_*(), which its own flow
// analysis then reports as maybe uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#define ORVANDEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))
#define ORVANDEL_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni"), always_inline)) inline

namespace orvandel::imaging {
namespace {

constexpr std::size_t kGroup = 4;  // blocks per step

// A block's columns in the order each row of a pass keeps them, so that its 32-bit halves hold
// the pairs the next pass multiplies together: (0, 4), (2, 6), (1, 5), (3, 7).
constexpr std::array<std::size_t, 8> kColumnOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// libjpeg's factors of one pass as pairs for a multiply-add: out[x] = E[x] + O[x] and out[7 - x] =
// E[x] - O[x], E from inputs 0, 4, 2, 6 and O from 1, 5, 3, 7 (the sums of its LL&M steps,
// expanded).
ORVANDEL_AVX512_INLINE __m512i pair(int first, int second) {
  return _mm512_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(second) << 16 |
                                            (static_cast<std::uint32_t>(first) & 0xFFFF)));
}

// The 32-bit sums of one pass for one half (four of the eight outputs' lanes): p04, p26, p15 and
// p37 hold the input pairs, `round` the rounding (and any offset) to start from.
struct Sums {
  __m512i out[8];
};

ORVANDEL_AVX512_INLINE Sums pass_sums(__m512i p04, __m512i p26, __m512i p15, __m512i p37,
                                      __m512i round) {
  const __m512i tmp0 = _mm512_dpwssd_epi32(round, p04, pair(8192, 8192));
  const __m512i tmp1 = _mm512_dpwssd_epi32(round, p04, pair(8192, -8192));
  const __m512i tmp2 = _mm512_madd_epi16(p26, pair(4433, -10704));
  const __m512i tmp3 = _mm512_madd_epi16(p26, pair(10703, 4433));
  const __m512i even[4] = {_mm512_add_epi32(tmp0, tmp3), _mm512_add_epi32(tmp1, tmp2),
                           _mm512_sub_epi32(tmp1, tmp2), _mm512_sub_epi32(tmp0, tmp3)};
  const __m512i odd[4] = {
      _mm512_dpwssd_epi32(_mm512_madd_epi16(p15, pair(11363, 6437)), p37, pair(9633, 2260)),
      _mm512_dpwssd_epi32(_mm512_madd_epi16(p15, pair(9633, -11362)), p37, pair(-2259, -6436)),
      _mm512_dpwssd_epi32(_mm512_madd_epi16(p15, pair(6437, 2261)), p37, pair(-11362, 9633)),
      _mm512_dpwssd_epi32(_mm512_madd_epi16(p15, pair(2260, 9633)), p37, pair(-6436, -11363))};
  Sums sums;
  for (std::size_t x = 0; x < 4; ++x) {
    sums.out[x] = _mm512_add_epi32(even[x], odd[x]);
    sums.out[7 - x] = _mm512_sub_epi32(even[x], odd[x]);
  }
  return sums;
}

// Per call: each row's quantizers and the largest coefficient magnitude each allows (the product
// within 16 bits), four times over, in the columns' order above.
struct Tables {
  std::array<std::array<std::uint16_t, 32>, 8> quant;
  std::array<std::array<std::uint16_t, 32>, 8> limit;
};

Tables make_tables(const std::uint16_t* quant) {
  Tables tables;
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t i = 0; i < 32; ++i) {
      const std::uint16_t q = quant[8 * k + kColumnOrder[i % 8]];
      tables.quant[k][i] = q;
      tables.limit[k][i] = q == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(32767 / q);
    }
  }
  return tables;
}

// Where each byte of two output rows (of four blocks, eight samples each) comes from in the packed
// samples: column c of row r of block b is at 16 b + 4 c + r of the first vector for columns 0 to
// 3, of the second for 4 to 7.
struct RowBytes {
  alignas(64) std::array<std::uint8_t, 64> index;
};

constexpr RowBytes row_bytes(std::size_t first_row) {
  RowBytes bytes{};
  for (std::size_t i = 0; i < 64; ++i) {
    const std::size_t row = first_row + i / 32, b = i / 8 % 4, c = i % 8;
    bytes.index[i] = static_cast<std::uint8_t>((c < 4 ? 0 : 64) + 16 * b + 4 * (c % 4) + row);
  }
  return bytes;
}
constexpr std::array<RowBytes, 2> kRowBytes = {row_bytes(0), row_bytes(2)};

// Where each word of a pass's input row comes from in two vectors of two blocks' rows (rows r and
// r + 1 of one block, then of the next): rows in the columns' order above.
struct RowWords {
  alignas(64) std::array<std::uint16_t, 32> index;
};

constexpr RowWords row_words(std::size_t row) {
  RowWords words{};
  for (std::size_t i = 0; i < 32; ++i) {
    const std::size_t lane = i / 8;  // block
    words.index[i] = static_cast<std::uint16_t>((lane < 2 ? 0 : 32) + 16 * (lane % 2) + 8 * row +
                                                kColumnOrder[i % 8]);
  }
  return words;
}
constexpr std::array<RowWords, 2> kRowWords = {row_words(0), row_words(1)};

// The checks of a call, reduced once at its end: coefficient magnitudes past their limit, and
// samples (with 128 added) out of [-384, 639], offset to [0, 1023].
struct Checks {
  __m512i excess;
  __m512i samples;
};

ORVANDEL_AVX512_INLINE __m512i load_words(const std::array<std::uint16_t, 32>& words) {
  return _mm512_loadu_si512(words.data());
}

// Four blocks: rows of samples, 32 bytes each (8 per block), `stride` apart.
ORVANDEL_AVX512_INLINE void idct_group(const std::int16_t* blocks, const Tables& tables,
                                       std::uint8_t* out, std::size_t stride, Checks& checks) {
  // Rows k of the four blocks, from rows k - k % 2 and k - k % 2 + 1 of each block's half.
  __m512i rows[8];
  for (std::size_t half = 0; half < 2; ++half) {
    __m512i halves[4];
    for (std::size_t b = 0; b < kGroup; ++b)
      halves[b] = _mm512_loadu_si512(blocks + 64 * b + 32 * half);
    // Rows r, r + 1 of blocks 0 and 1 (then 2 and 3), for r of 0 and 2.
    const __m512i r01_b01 = _mm512_shuffle_i64x2(halves[0], halves[1], 0x44);
    const __m512i r23_b01 = _mm512_shuffle_i64x2(halves[0], halves[1], 0xEE);
    const __m512i r01_b23 = _mm512_shuffle_i64x2(halves[2], halves[3], 0x44);
    const __m512i r23_b23 = _mm512_shuffle_i64x2(halves[2], halves[3], 0xEE);
    // Each lane of b01 holds a row of block 0 then 1; the index takes row r of both, then of b23.
    for (std::size_t r = 0; r < 2; ++r) {
      const __m512i index = load_words(kRowWords[r].index);
      rows[4 * half + r] = _mm512_permutex2var_epi16(r01_b01, index, r01_b23);
      rows[4 * half + 2 + r] = _mm512_permutex2var_epi16(r23_b01, index, r23_b23);
    }
  }
  for (std::size_t k = 0; k < 8; ++k) {
    const __m512i excess =
        _mm512_subs_epu16(_mm512_abs_epi16(rows[k]), load_words(tables.limit[k]));
    checks.excess = _mm512_or_si512(checks.excess, excess);
    rows[k] = _mm512_mullo_epi16(rows[k], load_words(tables.quant[k]));
  }

  // First pass, down the columns: 11 fractional bits dropped, rounded, saturated to 16 bits (past
  // which the samples always leave their bound, see jpeg_idct.cpp).
  const __m512i round1 = _mm512_set1_epi32(1 << 10);
  const Sums low = pass_sums(
      _mm512_unpacklo_epi16(rows[0], rows[4]), _mm512_unpacklo_epi16(rows[2], rows[6]),
      _mm512_unpacklo_epi16(rows[1], rows[5]), _mm512_unpacklo_epi16(rows[3], rows[7]), round1);
  const Sums high = pass_sums(
      _mm512_unpackhi_epi16(rows[0], rows[4]), _mm512_unpackhi_epi16(rows[2], rows[6]),
      _mm512_unpackhi_epi16(rows[1], rows[5]), _mm512_unpackhi_epi16(rows[3], rows[7]), round1);
  __m512i first[8];
  for (std::size_t x = 0; x < 8; ++x) {
    first[x] =
        _mm512_packs_epi32(_mm512_srai_epi32(low.out[x], 11), _mm512_srai_epi32(high.out[x], 11));
  }

  // Second pass, along the rows: each 32-bit half of a row is one of its pairs, so a 4 x 4
  // transpose of halves gives each pair for four rows. 18 bits dropped, rounded, 128 added.
  const __m512i round2 = _mm512_set1_epi32((1 << 17) + (128 << 18));
  __m512i packed_low[2], packed_high[2];  // per four rows: columns 0-3, 4-7
  for (std::size_t half = 0; half < 2; ++half) {
    const __m512i* r = &first[4 * half];
    const __m512i u0 = _mm512_unpacklo_epi32(r[0], r[1]), u1 = _mm512_unpackhi_epi32(r[0], r[1]);
    const __m512i u2 = _mm512_unpacklo_epi32(r[2], r[3]), u3 = _mm512_unpackhi_epi32(r[2], r[3]);
    const Sums s = pass_sums(_mm512_unpacklo_epi64(u0, u2), _mm512_unpackhi_epi64(u0, u2),
                             _mm512_unpacklo_epi64(u1, u3), _mm512_unpackhi_epi64(u1, u3), round2);
    __m512i words[4];  // columns 2c and 2c + 1, each for the four rows
    for (std::size_t c = 0; c < 4; ++c) {
      words[c] = _mm512_packs_epi32(_mm512_srai_epi32(s.out[2 * c], 18),
                                    _mm512_srai_epi32(s.out[2 * c + 1], 18));
      checks.samples =
          _mm512_or_si512(checks.samples, _mm512_add_epi16(words[c], _mm512_set1_epi16(384)));
    }
    packed_low[half] = _mm512_packus_epi16(words[0], words[1]);
    packed_high[half] = _mm512_packus_epi16(words[2], words[3]);
  }
  for (std::size_t half = 0; half < 2; ++half) {
    for (std::size_t r = 0; r < 2; ++r) {
      const __m512i two_rows = _mm512_permutex2var_epi8(
          packed_low[half], _mm512_load_si512(kRowBytes[r].index.data()), packed_high[half]);
      std::uint8_t* row = out + (4 * half + 2 * r) * stride;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm512_castsi512_si256(two_rows));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + stride),
                          _mm512_extracti64x4_epi64(two_rows, 1));
    }
  }
}

ORVANDEL_AVX512 bool idct_blocks(const std::int16_t* blocks, std::size_t count,
                                 const std::uint16_t* quant, std::uint8_t* out,
                                 std::size_t stride) {
  const Tables tables = make_tables(quant);
  Checks checks = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  std::size_t b = 0;
  for (; b + kGroup <= count; b += kGroup)
    idct_group(blocks + 64 * b, tables, out + 8 * b, stride, checks);
  if (b < count) {
    // The last few blocks, among zero blocks, through a local copy.
    const std::size_t left = count - b;
    std::array<std::int16_t, 64 * kGroup> tail{};
    std::copy_n(blocks + 64 * b, 64 * left, tail.begin());
    std::array<std::uint8_t, 64 * kGroup> samples;
    idct_group(tail.data(), tables, samples.data(), 8 * kGroup, checks);
    for (std::size_t y = 0; y < 8; ++y)
      std::memcpy(out + 8 * b + y * stride, &samples[8 * kGroup * y], 8 * left);
  }
  const __mmask32 bad = _mm512_test_epi16_mask(checks.excess, checks.excess) |
                        _mm512_test_epi16_mask(checks.samples, _mm512_set1_epi16(-1024));
  return bad == 0;
}

}  // namespace

IdctBlocks avx512_idct_islow_blocks() {
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vnni");
  }();
  return usable ? idct_blocks : nullptr;
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {
IdctBlocks avx512_idct_islow_blocks() { return nullptr; }
}  // namespace orvandel::imaging

#endif
