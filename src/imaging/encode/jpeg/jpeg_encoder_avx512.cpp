#include "imaging/encode/jpeg/jpeg_encoder_avx512.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's conversion intrinsics start from _mm512_undefined_*(), which its own flow analysis then
// reports as maybe uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "imaging/convert.h"
#include "imaging/encode/jpeg/jpeg_tables.h"

#define ORVANDEL_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx512vbmi2,bmi,bmi2")))
#define ORVANDEL_AVX512_INLINE                                                               \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512cd,avx512vbmi2,bmi,bmi2"), \
                 always_inline)) inline

namespace orvandel::imaging {
namespace {

// libjpeg hands its destination 8 KiB at a time; the sink sees the same pieces from us.
constexpr std::size_t kOutputChunk = 8192;
// Room kept free for the symbols of eight MCUs: 24 blocks of at most 64 symbols of at most 27
// bits (longer ones stand for the codes of zeros they replace), each byte possibly stuffed, and
// a word in flight.
constexpr std::size_t kMcuRoom = 24 * 64 * 27 / 8 * 2 + 16;

// ---- Colour conversion: libjpeg's 16-bit fixed point, centred on 0 for the DCT. ----

// Two 16-bit factors side by side, for a multiply-add over (first, second) sample pairs.
ORVANDEL_AVX512_INLINE __m512i pair(int first, int second) {
  return _mm512_set1_epi32(static_cast<int>(static_cast<std::uint16_t>(first) |
                                            (static_cast<std::uint32_t>(second) << 16)));
}

// The byte shuffle that gathers channel `channel` of 16 RGB pixels from the `part`-th 16 bytes.
struct RgbShuffles {
  alignas(16) std::int8_t index[3][3][16];
  constexpr RgbShuffles() : index{} {
    for (int channel = 0; channel < 3; ++channel)
      for (int part = 0; part < 3; ++part)
        for (int i = 0; i < 16; ++i) {
          const int at = 3 * i + channel - 16 * part;
          index[channel][part][i] = static_cast<std::int8_t>(at >= 0 && at < 16 ? at : -1);
        }
  }
};
constexpr RgbShuffles kRgbShuffles;

ORVANDEL_AVX512_INLINE __m128i gather_channel(__m128i a, __m128i b, __m128i c, int channel) {
  const auto* m = kRgbShuffles.index[channel];
  return _mm_or_si128(
      _mm_or_si128(_mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]))),
                   _mm_shuffle_epi8(b, _mm_load_si128(reinterpret_cast<const __m128i*>(m[1])))),
      _mm_shuffle_epi8(c, _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]))));
}

// Y, Cb and Cr minus 128 of 16 pixels of 3 or 4 bytes each (a fourth byte is skipped).
template <int Channels>
ORVANDEL_AVX512_INLINE void convert16(const std::uint8_t* p, std::int16_t* y, std::int16_t* cb,
                                      std::int16_t* cr) {
  __m512i r, g, b;
  if constexpr (Channels == 4) {
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i low = _mm512_set1_epi32(0xFF);
    r = _mm512_and_si512(v, low);
    g = _mm512_and_si512(_mm512_srli_epi32(v, 8), low);
    b = _mm512_and_si512(_mm512_srli_epi32(v, 16), low);
  } else {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    r = _mm512_cvtepu8_epi32(gather_channel(a, m, c, 0));
    g = _mm512_cvtepu8_epi32(gather_channel(a, m, c, 1));
    b = _mm512_cvtepu8_epi32(gather_channel(a, m, c, 2));
  }
  // 0.58700 and 0.50000 in 16 fraction bits do not fit a signed 16-bit factor: G's share is
  // split over two multiply-adds, and the halves are shifts.
  const __m512i g_high = _mm512_slli_epi32(g, 16);
  const __m512i rg = _mm512_or_si512(r, g_high);
  const __m512i bg = _mm512_or_si512(b, g_high);
  // Y rounds by adding one half; Cb and Cr by one half less one (libjpeg's constants), the 128
  // of their offset cancelling the centring.
  const __m512i y32 =
      _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_madd_epi16(rg, pair(19595, 22086)),
                                                          _mm512_madd_epi16(bg, pair(7471, 16384))),
                                         _mm512_set1_epi32((1 << 15) - (128 << 16))),
                        16);
  const __m512i cb32 = _mm512_srai_epi32(
      _mm512_add_epi32(
          _mm512_add_epi32(_mm512_madd_epi16(rg, pair(-11059, -21709)), _mm512_slli_epi32(b, 15)),
          _mm512_set1_epi32((1 << 15) - 1)),
      16);
  const __m512i cr32 = _mm512_srai_epi32(
      _mm512_add_epi32(
          _mm512_add_epi32(_mm512_madd_epi16(bg, pair(-5329, -27439)), _mm512_slli_epi32(r, 15)),
          _mm512_set1_epi32((1 << 15) - 1)),
      16);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), _mm512_cvtepi32_epi16(y32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb), _mm512_cvtepi32_epi16(cb32));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr), _mm512_cvtepi32_epi16(cr32));
}

// One row of `width` pixels into the three planes, `padded` samples each: the columns past the
// image repeat its last pixel, as libjpeg fills a partial block.
template <int Channels>
ORVANDEL_AVX512 void convert_row(const std::uint8_t* pixels, const std::uint8_t* next,
                                 std::uint32_t width, std::uint32_t padded, std::int16_t* y,
                                 std::int16_t* cb, std::int16_t* cr) {
  std::uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    // Each row starts a new stream the hardware prefetcher has yet to find.
    _mm_prefetch(reinterpret_cast<const char*>(next + x * Channels), _MM_HINT_T0);
    convert16<Channels>(pixels + x * Channels, y + x, cb + x, cr + x);
  }
  if (x == padded) return;
  // At most 15 pixels of the image and 31 of padding remain.
  std::uint8_t tail[48 * Channels];
  const std::uint32_t left = width - x;
  std::memcpy(tail, pixels + x * Channels, left * Channels);
  for (std::uint32_t i = left; i < padded - x; ++i)
    std::memcpy(tail + i * Channels, pixels + (width - 1) * Channels, Channels);
  for (std::uint32_t i = 0; x + i < padded; i += 16)
    convert16<Channels>(tail + i * Channels, y + x + i, cb + x + i, cr + x + i);
}

// ---- Forward DCT: libjpeg's integer DCT (13 constant bits, 2 pass bits), four blocks at once,
// each 128-bit lane holding eight samples of one block. The multiply-adds form libjpeg's sums of
// products exactly, so the rounding is the same. ----

// 8x8 transpose of 16-bit samples within every 128-bit lane.
ORVANDEL_AVX512_INLINE void transpose(__m512i v[8]) {
  const __m512i t0 = _mm512_unpacklo_epi16(v[0], v[1]), t1 = _mm512_unpackhi_epi16(v[0], v[1]);
  const __m512i t2 = _mm512_unpacklo_epi16(v[2], v[3]), t3 = _mm512_unpackhi_epi16(v[2], v[3]);
  const __m512i t4 = _mm512_unpacklo_epi16(v[4], v[5]), t5 = _mm512_unpackhi_epi16(v[4], v[5]);
  const __m512i t6 = _mm512_unpacklo_epi16(v[6], v[7]), t7 = _mm512_unpackhi_epi16(v[6], v[7]);
  const __m512i u0 = _mm512_unpacklo_epi32(t0, t2), u1 = _mm512_unpackhi_epi32(t0, t2);
  const __m512i u2 = _mm512_unpacklo_epi32(t1, t3), u3 = _mm512_unpackhi_epi32(t1, t3);
  const __m512i u4 = _mm512_unpacklo_epi32(t4, t6), u5 = _mm512_unpackhi_epi32(t4, t6);
  const __m512i u6 = _mm512_unpacklo_epi32(t5, t7), u7 = _mm512_unpackhi_epi32(t5, t7);
  v[0] = _mm512_unpacklo_epi64(u0, u4);
  v[1] = _mm512_unpackhi_epi64(u0, u4);
  v[2] = _mm512_unpacklo_epi64(u1, u5);
  v[3] = _mm512_unpackhi_epi64(u1, u5);
  v[4] = _mm512_unpacklo_epi64(u2, u6);
  v[5] = _mm512_unpackhi_epi64(u2, u6);
  v[6] = _mm512_unpacklo_epi64(u3, u7);
  v[7] = _mm512_unpackhi_epi64(u3, u7);
}

template <int Shift>
ORVANDEL_AVX512_INLINE __m512i descale(__m512i low, __m512i high) {
  const __m512i half = _mm512_set1_epi32(1 << (Shift - 1));
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(low, half), Shift),
                            _mm512_srai_epi32(_mm512_add_epi32(high, half), Shift));
}

// One pass of the 1-D DCT over v[0..7] (the index along the transformed direction). The first
// pass keeps two more bits; the second removes them.
template <bool First>
ORVANDEL_AVX512_INLINE void fdct_pass(__m512i v[8]) {
  constexpr int kShift = First ? 13 - 2 : 13 + 2;
  const __m512i tmp0 = _mm512_add_epi16(v[0], v[7]), tmp7 = _mm512_sub_epi16(v[0], v[7]);
  const __m512i tmp1 = _mm512_add_epi16(v[1], v[6]), tmp6 = _mm512_sub_epi16(v[1], v[6]);
  const __m512i tmp2 = _mm512_add_epi16(v[2], v[5]), tmp5 = _mm512_sub_epi16(v[2], v[5]);
  const __m512i tmp3 = _mm512_add_epi16(v[3], v[4]), tmp4 = _mm512_sub_epi16(v[3], v[4]);
  const __m512i tmp10 = _mm512_add_epi16(tmp0, tmp3), tmp13 = _mm512_sub_epi16(tmp0, tmp3);
  const __m512i tmp11 = _mm512_add_epi16(tmp1, tmp2), tmp12 = _mm512_sub_epi16(tmp1, tmp2);
  if constexpr (First) {
    v[0] = _mm512_slli_epi16(_mm512_add_epi16(tmp10, tmp11), 2);
    v[4] = _mm512_slli_epi16(_mm512_sub_epi16(tmp10, tmp11), 2);
  } else {
    const __m512i two = _mm512_set1_epi16(2);
    v[0] = _mm512_srai_epi16(_mm512_add_epi16(_mm512_add_epi16(tmp10, tmp11), two), 2);
    v[4] = _mm512_srai_epi16(_mm512_add_epi16(_mm512_sub_epi16(tmp10, tmp11), two), 2);
  }
  // Even part: z1 = (tmp12 + tmp13) * 0.541196100 folded into each output's factors.
  const __m512i e_lo = _mm512_unpacklo_epi16(tmp13, tmp12);
  const __m512i e_hi = _mm512_unpackhi_epi16(tmp13, tmp12);
  v[2] = descale<kShift>(_mm512_madd_epi16(e_lo, pair(4433 + 6270, 4433)),
                         _mm512_madd_epi16(e_hi, pair(4433 + 6270, 4433)));
  v[6] = descale<kShift>(_mm512_madd_epi16(e_lo, pair(4433, 4433 - 15137)),
                         _mm512_madd_epi16(e_hi, pair(4433, 4433 - 15137)));
  // Odd part: z5 = (z3 + z4) * 1.175875602 folded into z3 and z4, z1 and z2 into the outputs.
  const __m512i z3 = _mm512_add_epi16(tmp4, tmp6), z4 = _mm512_add_epi16(tmp5, tmp7);
  const __m512i z_lo = _mm512_unpacklo_epi16(z3, z4), z_hi = _mm512_unpackhi_epi16(z3, z4);
  const __m512i z3_lo = _mm512_madd_epi16(z_lo, pair(9633 - 16069, 9633));
  const __m512i z3_hi = _mm512_madd_epi16(z_hi, pair(9633 - 16069, 9633));
  const __m512i z4_lo = _mm512_madd_epi16(z_lo, pair(9633, 9633 - 3196));
  const __m512i z4_hi = _mm512_madd_epi16(z_hi, pair(9633, 9633 - 3196));
  const __m512i a_lo = _mm512_unpacklo_epi16(tmp4, tmp7), a_hi = _mm512_unpackhi_epi16(tmp4, tmp7);
  v[7] =
      descale<kShift>(_mm512_add_epi32(_mm512_madd_epi16(a_lo, pair(2446 - 7373, -7373)), z3_lo),
                      _mm512_add_epi32(_mm512_madd_epi16(a_hi, pair(2446 - 7373, -7373)), z3_hi));
  v[1] =
      descale<kShift>(_mm512_add_epi32(_mm512_madd_epi16(a_lo, pair(-7373, 12299 - 7373)), z4_lo),
                      _mm512_add_epi32(_mm512_madd_epi16(a_hi, pair(-7373, 12299 - 7373)), z4_hi));
  const __m512i b_lo = _mm512_unpacklo_epi16(tmp5, tmp6), b_hi = _mm512_unpackhi_epi16(tmp5, tmp6);
  v[5] = descale<kShift>(
      _mm512_add_epi32(_mm512_madd_epi16(b_lo, pair(16819 - 20995, -20995)), z4_lo),
      _mm512_add_epi32(_mm512_madd_epi16(b_hi, pair(16819 - 20995, -20995)), z4_hi));
  v[3] = descale<kShift>(
      _mm512_add_epi32(_mm512_madd_epi16(b_lo, pair(-20995, 25172 - 20995)), z3_lo),
      _mm512_add_epi32(_mm512_madd_epi16(b_hi, pair(-20995, 25172 - 20995)), z3_hi));
}

// Divisors of one table, row by row, repeated in every 128-bit lane.
struct LaneDivisors {
  __m512i reciprocal[8], correction[8], scale[8];
};

ORVANDEL_AVX512_INLINE __m512i in_every_lane(const std::array<std::uint16_t, 64>& entries,
                                             int row) {
  alignas(64) std::uint16_t lanes[32];
  for (int i = 0; i < 32; ++i) lanes[i] = entries[row * 8 + i % 8];
  return _mm512_load_si512(lanes);
}

ORVANDEL_AVX512 LaneDivisors lane_divisors(const JpegDivisors& d) {
  LaneDivisors out;
  for (int row = 0; row < 8; ++row) {
    out.reciprocal[row] = in_every_lane(d.reciprocal, row);
    out.correction[row] = in_every_lane(d.correction, row);
    out.scale[row] = in_every_lane(d.scale, row);
  }
  return out;
}

// Four blocks side by side (32 samples of each of eight rows, `stride` apart) to their quantised
// coefficients, 64 per block in natural order.
ORVANDEL_AVX512 void transform_four(const std::int16_t* samples, std::size_t stride,
                                    const LaneDivisors& d, std::int16_t* out) {
  __m512i v[8];
  for (int row = 0; row < 8; ++row) v[row] = _mm512_loadu_si512(samples + row * stride);
  transpose(v);
  fdct_pass<true>(v);
  transpose(v);
  fdct_pass<false>(v);
  for (int row = 0; row < 8; ++row) {
    __m512i q = _mm512_add_epi16(_mm512_abs_epi16(v[row]), _mm512_load_si512(&d.correction[row]));
    q = _mm512_mulhi_epu16(q, _mm512_load_si512(&d.reciprocal[row]));
    q = _mm512_mulhi_epu16(q, _mm512_load_si512(&d.scale[row]));
    v[row] = _mm512_mask_sub_epi16(q, _mm512_movepi16_mask(v[row]), _mm512_setzero_si512(), q);
  }
  // Rows 0-3 and 4-7 of each block gathered from the four lanes.
  for (int half = 0; half < 2; ++half) {
    const __m512i* r = v + 4 * half;
    const __m512i t0 = _mm512_shuffle_i64x2(r[0], r[1], 0x44);
    const __m512i t1 = _mm512_shuffle_i64x2(r[0], r[1], 0xEE);
    const __m512i t2 = _mm512_shuffle_i64x2(r[2], r[3], 0x44);
    const __m512i t3 = _mm512_shuffle_i64x2(r[2], r[3], 0xEE);
    std::int16_t* o = out + 32 * half;
    _mm512_storeu_si512(o, _mm512_shuffle_i64x2(t0, t2, 0x88));
    _mm512_storeu_si512(o + 64, _mm512_shuffle_i64x2(t0, t2, 0xDD));
    _mm512_storeu_si512(o + 128, _mm512_shuffle_i64x2(t1, t3, 0x88));
    _mm512_storeu_si512(o + 192, _mm512_shuffle_i64x2(t1, t3, 0xDD));
  }
}

// ---- Huffman coding ----

// Whole bytes leave a 64-bit buffer; an 0xFF byte is followed by a stuffed 0x00.
struct BitWriter {
  std::uint64_t buffer = 0;
  int free = 64;
  std::uint8_t* out = nullptr;

  ORVANDEL_AVX512_INLINE void put_word(std::uint64_t word) {
    const std::uint64_t inverted = ~word;
    const bool has_ff =
        ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
    if (!has_ff) {
      const std::uint64_t big_endian = __builtin_bswap64(word);
      std::memcpy(out, &big_endian, 8);
      out += 8;
      return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<std::uint8_t>(word >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
  }

  // `bits` holds exactly `count` bits, fewer than 64.
  ORVANDEL_AVX512_INLINE void put(std::uint64_t bits, int count) {
    free -= count;
    if (free >= 0) {
      buffer = (buffer << count) | bits;
      return;
    }
    // The bits that no longer fit stay in the buffer above the valid ones until shifted out.
    put_word((buffer << (count + free)) | (bits >> -free));
    free += 64;
    buffer = bits;
  }

  // The last byte is filled with 1-bits.
  void finish() {
    int valid = 64 - free;
    const int fill = -valid & 7;
    const std::uint64_t padded = (buffer << fill) | ((1u << fill) - 1);
    valid += fill;
    for (int shift = valid - 8; shift >= 0; shift -= 8) {
      const auto byte = static_cast<std::uint8_t>(padded >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
    free = 64;
  }
};

// The codes of both table pairs (luminance, chrominance) in one array, each entry code << 8 |
// length: per pair, an AC entry for every zero run 0..63 and size 0..15 at 16 * run + size (the
// ZRL codes of a run of 16 or more in front of the symbol), then the DC size classes.
struct PrefixCodes {
  static constexpr int kDc = 64 * 16;
  static constexpr int kPair = kDc + 16;
  std::uint64_t entry[2 * kPair] = {};

  explicit PrefixCodes(const JpegTables& tables) {
    for (int t = 0; t < 2; ++t) {
      const JpegHuffmanCodes& ac = tables.ac[t];
      for (int run = 0; run < 64; ++run)
        for (int size = 0; size < 16; ++size) {
          const int symbol = (run & 15) << 4 | size;
          std::uint64_t bits = 0, length = 0;
          for (int zrl = 0; zrl < run >> 4; ++zrl) {
            bits = bits << ac.length[0xF0] | ac.code[0xF0];
            length += ac.length[0xF0];
          }
          bits = bits << ac.length[symbol] | ac.code[symbol];
          length += ac.length[symbol];
          entry[t * kPair + run * 16 + size] = bits << 8 | length;
        }
      for (int size = 0; size < 16; ++size)
        entry[t * kPair + kDc + size] =
            std::uint64_t{tables.dc[t].code[size]} << 8 | tables.dc[t].length[size];
    }
  }
};

// The symbols of a few MCUs: each a prefix code (by its index in PrefixCodes) followed by `size`
// value bits. Only whole MCUs go in, so that the bits can be sent in one loop afterwards.
struct Symbols {
  static constexpr std::uint32_t kBlocks = 24;
  // DC, 63 AC and an end of block per block, and the sixteen a vector store may write past them.
  static constexpr std::size_t kCapacity = kBlocks * 65 + 16;
  alignas(64) std::uint16_t code[kCapacity];
  alignas(64) std::uint16_t value[kCapacity];
  alignas(64) std::uint8_t size[kCapacity];
  std::size_t count = 0;
};

struct ComponentCoder {
  int pair;  // 0 luminance, 1 chrominance
  int previous_dc = 0;
};

// Sixteen AC symbols from the positions and values of sixteen nonzero coefficients in order;
// lane 15 of `previous` holds the position before the first.
ORVANDEL_AVX512_INLINE void chunk_symbols(__m256i positions, __m256i values, __m512i& previous,
                                          int base, Symbols& out, std::size_t n) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i at = _mm512_cvtepi16_epi32(positions);
  const __m512i v = _mm512_cvtepi16_epi32(values);
  const __m512i run =
      _mm512_sub_epi32(_mm512_sub_epi32(at, _mm512_alignr_epi32(at, previous, 15)), one);
  previous = at;
  const __m512i size =
      _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_lzcnt_epi32(_mm512_abs_epi32(v)));
  // A negative value is sent as its ones' complement in the low bits.
  const __m512i value_bits = _mm512_and_si512(_mm512_add_epi32(v, _mm512_srai_epi32(v, 31)),
                                              _mm512_sub_epi32(_mm512_sllv_epi32(one, size), one));
  const __m512i code =
      _mm512_add_epi32(_mm512_set1_epi32(base), _mm512_or_si512(_mm512_slli_epi32(run, 4), size));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.code + n), _mm512_cvtepi32_epi16(code));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.value + n), _mm512_cvtepi32_epi16(value_bits));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.size + n), _mm512_cvtepi32_epi8(size));
}

// One block's symbols appended: the DC difference, every nonzero AC coefficient with the zero run
// before it (sixteen at a time), and an end of block unless the last coefficient is nonzero.
ORVANDEL_AVX512 void block_symbols(const std::int16_t* natural, __m512i zigzag_low,
                                   __m512i zigzag_high, ComponentCoder& coder, Symbols& out) {
  const __m512i a = _mm512_loadu_si512(natural), b = _mm512_loadu_si512(natural + 32);
  const __m512i z0 = _mm512_permutex2var_epi16(a, zigzag_low, b);
  const __m512i z1 = _mm512_permutex2var_epi16(a, zigzag_high, b);
  const auto low = static_cast<__mmask32>(_mm512_test_epi16_mask(z0, z0) & ~1u);
  const __mmask32 high = _mm512_test_epi16_mask(z1, z1);
  const int base = coder.pair * PrefixCodes::kPair;

  const int dc = natural[0];
  const int diff = dc - coder.previous_dc;
  coder.previous_dc = dc;
  const int dc_size = std::bit_width(static_cast<unsigned>(diff < 0 ? -diff : diff));
  std::size_t n = out.count;
  out.code[n] = static_cast<std::uint16_t>(base + PrefixCodes::kDc + dc_size);
  out.size[n] = static_cast<std::uint8_t>(dc_size);
  out.value[n++] =
      static_cast<std::uint16_t>(static_cast<unsigned>(diff - (diff < 0)) & ((1u << dc_size) - 1));

  const int in_low = std::popcount(low);
  const int count = in_low + std::popcount(high);
  bool ends_nonzero = false;
  if (count != 0) {
    // Positions and values of the nonzero AC coefficients packed to the front of each half, then
    // joined in registers: entries 0-31 and 32-62.
    const __m512i iota =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i iota_high = _mm512_add_epi16(iota, _mm512_set1_epi16(32));
    const __m512i first_low = _mm512_maskz_compress_epi16(low, iota);
    const __m512i first_high = _mm512_maskz_compress_epi16(high, iota_high);
    const __m512i value_low = _mm512_maskz_compress_epi16(low, z0);
    const __m512i value_high = _mm512_maskz_compress_epi16(high, z1);
    const __m512i in_low_lanes = _mm512_set1_epi16(static_cast<short>(in_low));
    const __m512i join =
        _mm512_mask_add_epi16(iota, _mm512_cmpge_epu16_mask(iota, in_low_lanes), iota,
                              _mm512_sub_epi16(_mm512_set1_epi16(32), in_low_lanes));
    const __m512i rest = _mm512_sub_epi16(iota_high, in_low_lanes);
    const __m512i positions[2] = {_mm512_permutex2var_epi16(first_low, join, first_high),
                                  _mm512_permutexvar_epi16(rest, first_high)};
    const __m512i values[2] = {_mm512_permutex2var_epi16(value_low, join, value_high),
                               _mm512_permutexvar_epi16(rest, value_high)};
    __m512i previous = _mm512_setzero_si512();  // lane 15: the last position so far (DC: 0)
    for (int i = 0; i < count; i += 16) {
      const __m512i& p = positions[i >> 5];
      const __m512i& v = values[i >> 5];
      if ((i & 16) == 0) {
        chunk_symbols(_mm512_castsi512_si256(p), _mm512_castsi512_si256(v), previous, base, out,
                      n + i);
      } else {
        chunk_symbols(_mm512_extracti64x4_epi64(p, 1), _mm512_extracti64x4_epi64(v, 1), previous,
                      base, out, n + i);
      }
    }
    n += static_cast<std::size_t>(count);
    ends_nonzero = (high >> 31) != 0;
  }
  if (!ends_nonzero) {
    out.code[n] = static_cast<std::uint16_t>(base);
    out.size[n] = 0;
    out.value[n++] = 0;
  }
  out.count = n;
}

ORVANDEL_AVX512 void put_symbols(Symbols& symbols, const PrefixCodes& codes, BitWriter& w) {
  for (std::size_t i = 0; i < symbols.count; ++i) {
    const std::uint64_t e = codes.entry[symbols.code[i]];
    const int size = symbols.size[i];
    w.put((e >> 8) << size | symbols.value[i], static_cast<int>(e & 0xFF) + size);
  }
  symbols.count = 0;
}

// The byte buffer behind the bit writer, handed to the sink in libjpeg's 8 KiB pieces.
class Output {
 public:
  explicit Output(ByteSink& sink)
      : sink_(sink), buffer_(std::make_unique<std::uint8_t[]>(2 * kOutputChunk + kMcuRoom)) {}
  std::uint8_t* begin() { return buffer_.get(); }

  // Sends whole pieces while more than one is held, keeping the rest for later.
  Outcome<Done> drain(std::uint8_t*& end) {
    while (static_cast<std::size_t>(end - buffer_.get()) > kOutputChunk) {
      if (auto sent = send(kOutputChunk); !sent) return sent;
      const std::size_t rest = static_cast<std::size_t>(end - buffer_.get()) - kOutputChunk;
      std::memmove(buffer_.get(), buffer_.get() + kOutputChunk, rest);
      end = buffer_.get() + rest;
    }
    return Done{};
  }
  Outcome<Done> finish(std::uint8_t* end) {
    if (auto drained = drain(end); !drained) return drained;
    return send(static_cast<std::size_t>(end - buffer_.get()));
  }

 private:
  Outcome<Done> send(std::size_t length) {
    return sink_.write(std::as_bytes(std::span<const std::uint8_t>(buffer_.get(), length)));
  }
  ByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// Samples [component][row 0..7][padded], then coefficients [component][block][64], in one
// buffer: apart, each stays below the size the batch's pool keeps, and the heap held on to the
// memory they left behind from item to item.
struct Planes {
  std::uint32_t padded;  // samples per plane row: whole groups of four blocks
  PooledVector<std::int16_t> storage;
  std::size_t plane_set() const { return 3 * 8 * std::size_t{padded}; }
  std::int16_t* plane(int c, int row) {
    return storage.data() + (c * 8 + row) * std::size_t{padded};
  }
  std::int16_t* blocks(int c) { return storage.data() + plane_set() + c * std::size_t{padded} * 8; }
};

template <int Channels>
ORVANDEL_AVX512 void convert_rows(const Image& image, std::uint32_t top, Planes& planes,
                                  std::uint8_t* rgb_row) {
  for (int row = 0; row < 8; ++row) {
    const std::uint32_t y = std::min(top + row, image.height - 1);
    const std::uint8_t* pixels;
    if (rgb_row != nullptr) {
      row_to_rgb8(image, y, rgb_row);
      pixels = rgb_row;
    } else {
      pixels = reinterpret_cast<const std::uint8_t*>(image.pixels.data()) + y * image.row_bytes();
    }
    const std::uint8_t* next =
        rgb_row != nullptr || y + 1 == image.height ? pixels : pixels + image.row_bytes();
    convert_row<Channels>(pixels, next, image.width, planes.padded, planes.plane(0, row),
                          planes.plane(1, row), planes.plane(2, row));
  }
}

ORVANDEL_AVX512 Outcome<Done> encode(const Image& image, int quality, ByteSink& sink) {
  const JpegTables tables = jpeg_tables(quality);
  const LaneDivisors divisors[2] = {lane_divisors(tables.divisors[0]),
                                    lane_divisors(tables.divisors[1])};
  const auto codes = std::make_unique<PrefixCodes>(tables);
  ComponentCoder coders[3] = {{0}, {1}, {1}};
  auto symbols = std::make_unique<Symbols>();
  const __m512i zigzag_low = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJpegZigzag.data())));
  const __m512i zigzag_high = _mm512_cvtepu8_epi16(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kJpegZigzag.data() + 32)));

  const bool direct = image.format.sample == SampleType::U8 &&
                      (image.format.channels == 3 || image.format.channels == 4);
  std::vector<std::uint8_t> rgb_row(direct ? 0 : std::size_t{image.width} * 3);
  const std::uint32_t blocks = (image.width + 7) / 8;
  Planes planes;
  planes.padded = (blocks + 3) / 4 * 32;
  planes.storage.resize(2 * planes.plane_set());

  Output output(sink);
  std::vector<std::uint8_t> headers;
  append_jpeg_headers(headers, tables, image.width, image.height);
  std::memcpy(output.begin(), headers.data(), headers.size());
  BitWriter w;
  w.out = output.begin() + headers.size();

  for (std::uint32_t top = 0; top < image.height; top += 8) {
    if (!direct) {
      convert_rows<3>(image, top, planes, rgb_row.data());
    } else if (image.format.channels == 3) {
      convert_rows<3>(image, top, planes, nullptr);
    } else {
      convert_rows<4>(image, top, planes, nullptr);
    }
    for (int c = 0; c < 3; ++c)
      for (std::uint32_t x = 0; x < planes.padded; x += 32)
        transform_four(planes.plane(c, 0) + x, planes.padded, divisors[c == 0 ? 0 : 1],
                       planes.blocks(c) + x * 8);
    for (std::uint32_t block = 0; block < blocks; block += Symbols::kBlocks / 3) {
      const std::uint32_t end = std::min(blocks, block + Symbols::kBlocks / 3);
      for (std::uint32_t mcu = block; mcu < end; ++mcu)
        for (int c = 0; c < 3; ++c)
          block_symbols(planes.blocks(c) + mcu * 64, zigzag_low, zigzag_high, coders[c], *symbols);
      put_symbols(*symbols, *codes, w);
      if (static_cast<std::size_t>(w.out - output.begin()) > kOutputChunk) {
        if (auto drained = output.drain(w.out); !drained) return drained;
      }
    }
  }
  w.finish();
  *w.out++ = 0xFF;
  *w.out++ = 0xD9;
  return output.finish(w.out);
}

}  // namespace

bool jpeg_avx512_usable() {
  static const bool usable =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  return usable;
}

Outcome<Done> encode_jpeg_avx512(const Image& image, int quality, ByteSink& sink) {
  return encode(image, quality, sink);
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {

bool jpeg_avx512_usable() { return false; }

Outcome<Done> encode_jpeg_avx512(const Image&, int, ByteSink&) {
  return fail("JPEG encoding failed: no AVX-512 encoder in this build");
}

}  // namespace orvandel::imaging

#endif
