// The colour kernels with AVX-512, 64 pixels at a time in 16-bit lanes. Every product is formed
// exactly as the portable kernels form it, so the bytes are the same.
#include <cstring>

#include "imaging/decode/jpeg/jpeg_color.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's conversion intrinsics start from _mm512_undefined_*(), which its own flow analysis then
// reports as maybe uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>

#define ORVANDEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#define ORVANDEL_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

namespace orvandel::imaging {
namespace {

constexpr std::size_t kBlock = 64;  // pixels per step
// A step reads the chroma samples from one before its first to one past its last.
constexpr std::size_t kChromaSpan = kBlock / 2 + 2;

// Chroma minus 128 as 16-bit lanes in the order unpacklo_epi8 and unpackhi_epi8 give 64 bytes:
// `lo` holds bytes 0-7 of each 128-bit lane, `hi` bytes 8-15. packus_epi16(lo, hi) restores
// the bytes' order.
struct Chroma {
  __m512i cb_lo, cb_hi, cr_lo, cr_hi;
};

// Where each output byte of a block comes from, for its three vectors: red or green by a permute
// of two sources, then blue by a masked permute.
struct Interleave {
  std::array<std::array<std::uint8_t, 64>, 3> red_green;
  std::array<std::array<std::uint8_t, 64>, 3> blue;
  std::array<std::uint64_t, 3> blue_mask;
};

constexpr Interleave make_interleave() {
  Interleave table{};
  for (std::size_t j = 0; j < 3; ++j) {
    for (std::size_t b = 0; b < 64; ++b) {
      const std::size_t n = 64 * j + b, pixel = n / 3, channel = n % 3;
      table.red_green[j][b] = static_cast<std::uint8_t>(channel == 1 ? 64 + pixel : pixel);
      table.blue[j][b] = static_cast<std::uint8_t>(pixel);
      if (channel == 2) table.blue_mask[j] |= std::uint64_t{1} << b;
    }
  }
  return table;
}
alignas(64) constexpr Interleave kInterleave = make_interleave();

ORVANDEL_AVX512_INLINE __m512i load_table(const std::array<std::uint8_t, 64>& row) {
  return _mm512_load_si512(row.data());
}

// libjpeg's red term of chroma x (16 fractional bits, rounded): x + (26345x + 2^15) >> 16. The
// 16-bit product's high half, plus one where its low half reaches 2^15.
ORVANDEL_AVX512_INLINE __m512i red_term(__m512i cr) {
  const __m512i factor = _mm512_set1_epi16(26345);
  const __m512i high = _mm512_mulhi_epi16(cr, factor);
  const __m512i low_sign = _mm512_srai_epi16(_mm512_mullo_epi16(cr, factor), 15);
  return _mm512_add_epi16(cr, _mm512_sub_epi16(high, low_sign));
}

// Blue: 1.772 = 2 - 14942 / 2^16, and the rounding multiply gives (x * -7471 + 2^14) >> 15.
ORVANDEL_AVX512_INLINE __m512i blue_term(__m512i cb) {
  return _mm512_add_epi16(_mm512_add_epi16(cb, cb),
                          _mm512_mulhrs_epi16(cb, _mm512_set1_epi16(-7471)));
}

// Green: -0.71414 = -1 + 18734 / 2^16, so both factors fit a pair multiply into 32 bits.
ORVANDEL_AVX512_INLINE __m512i green_term(__m512i cb, __m512i cr) {
  const __m512i factors = _mm512_set1_epi32(18734 << 16 | (-22554 & 0xFFFF));
  const __m512i half = _mm512_set1_epi32(1 << 15);
  const __m512i low = _mm512_srai_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(cb, cr), factors), half), 16);
  const __m512i high = _mm512_srai_epi32(
      _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(cb, cr), factors), half), 16);
  return _mm512_sub_epi16(_mm512_packs_epi32(low, high), cr);
}

ORVANDEL_AVX512_INLINE void convert_block(const std::uint8_t* y_row, const Chroma& c,
                                          std::uint8_t* rgb) {
  const __m512i y = _mm512_loadu_si512(y_row);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i y_lo = _mm512_unpacklo_epi8(y, zero), y_hi = _mm512_unpackhi_epi8(y, zero);
  const __m512i red = _mm512_packus_epi16(_mm512_add_epi16(y_lo, red_term(c.cr_lo)),
                                          _mm512_add_epi16(y_hi, red_term(c.cr_hi)));
  const __m512i green = _mm512_packus_epi16(_mm512_add_epi16(y_lo, green_term(c.cb_lo, c.cr_lo)),
                                            _mm512_add_epi16(y_hi, green_term(c.cb_hi, c.cr_hi)));
  const __m512i blue = _mm512_packus_epi16(_mm512_add_epi16(y_lo, blue_term(c.cb_lo)),
                                           _mm512_add_epi16(y_hi, blue_term(c.cb_hi)));
  for (std::size_t j = 0; j < 3; ++j) {
    const __m512i red_green =
        _mm512_permutex2var_epi8(red, load_table(kInterleave.red_green[j]), green);
    const __m512i out = _mm512_mask_permutexvar_epi8(red_green, kInterleave.blue_mask[j],
                                                     load_table(kInterleave.blue[j]), blue);
    _mm512_storeu_si512(rgb + 64 * j, out);
  }
}

// The chroma samples of each output sample, for the two halves of Chroma's order: in every 16-bit
// lane, first the chroma sample the output sample lies in, then its neighbour on that side, as
// bytes of a step's samples loaded from one before its first.
struct Pairs {
  std::array<std::array<std::uint8_t, 64>, 2> half;
};

constexpr Pairs make_pairs() {
  Pairs pairs{};
  for (std::size_t h = 0; h < 2; ++h) {
    for (std::size_t t = 0; t < 32; ++t) {
      const std::size_t x = 16 * (t / 8) + 8 * h + t % 8, here = x / 2 + 1;
      pairs.half[h][2 * t] = static_cast<std::uint8_t>(here);
      pairs.half[h][2 * t + 1] = static_cast<std::uint8_t>(x % 2 == 0 ? here - 1 : here + 1);
    }
  }
  return pairs;
}
alignas(64) constexpr Pairs kPairs = make_pairs();

// A step's chroma samples, all it reads of the row.
ORVANDEL_AVX512_INLINE __m512i step_samples(const std::uint8_t* first) {
  return _mm512_maskz_loadu_epi8((std::uint64_t{1} << kChromaSpan) - 1, first);
}

// Each output sample's pair of chroma samples, weighted (byte multiply and add of pairs).
ORVANDEL_AVX512_INLINE __m512i weighted(__m512i samples, std::size_t half, std::int16_t weights) {
  return _mm512_maddubs_epi16(_mm512_permutexvar_epi8(load_table(kPairs.half[half]), samples),
                              _mm512_set1_epi16(weights));
}

// The weighted sums, rounded as libjpeg rounds even and odd output samples, minus 128 scaled
// alike so that one arithmetic shift leaves chroma minus 128.
template <int kEvenBias, int kOddBias, int kShift>
ORVANDEL_AVX512_INLINE __m512i rounded(__m512i sum) {
  constexpr int kCentre = 128 << kShift;
  const __m512i bias = _mm512_set1_epi32(
      static_cast<int>(static_cast<std::uint32_t>(kOddBias - kCentre) << 16 |
                       (static_cast<std::uint32_t>(kEvenBias - kCentre) & 0xFFFF)));
  return _mm512_srai_epi16(_mm512_add_epi16(sum, bias), kShift);
}

// Weights of a pair's bytes: the low byte (the nearer sample) first.
constexpr std::int16_t pair_weights(int nearer, int further) {
  return static_cast<std::int16_t>(further << 8 | nearer);
}

// The pointers of a step: chroma from one sample before the step's first, luma at its first.
struct Step {
  const std::uint8_t* y;
  const std::uint8_t* cb;
  const std::uint8_t* cr;
  const std::uint8_t* cb_far;
  const std::uint8_t* cr_far;
};

struct H1v1 {
  static constexpr std::size_t kChromaBefore = 0;
  static constexpr std::size_t kChromaSamples = kBlock;
  static constexpr bool kFar = false;
  ORVANDEL_AVX512_INLINE static Chroma chroma(const Step& s) {
    const __m512i cb = _mm512_loadu_si512(s.cb), cr = _mm512_loadu_si512(s.cr);
    const __m512i zero = _mm512_setzero_si512(), centre = _mm512_set1_epi16(128);
    return {_mm512_sub_epi16(_mm512_unpacklo_epi8(cb, zero), centre),
            _mm512_sub_epi16(_mm512_unpackhi_epi8(cb, zero), centre),
            _mm512_sub_epi16(_mm512_unpacklo_epi8(cr, zero), centre),
            _mm512_sub_epi16(_mm512_unpackhi_epi8(cr, zero), centre)};
  }
};

// 3/4 of the sample and 1/4 of its neighbour.
struct H2v1 {
  static constexpr std::size_t kChromaBefore = 1;
  static constexpr std::size_t kChromaSamples = kChromaSpan;
  static constexpr bool kFar = false;
  ORVANDEL_AVX512_INLINE static __m512i half(__m512i samples, std::size_t h) {
    return rounded<1, 2, 2>(weighted(samples, h, pair_weights(3, 1)));
  }
  ORVANDEL_AVX512_INLINE static Chroma chroma(const Step& s) {
    const __m512i cb = step_samples(s.cb), cr = step_samples(s.cr);
    return {half(cb, 0), half(cb, 1), half(cr, 0), half(cr, 1)};
  }
};

// The same of 3/4 of the nearest chroma row and 1/4 of the next nearest: 9/16 of the sample,
// 3/16 of its neighbour and of the one in the other row, 1/16 of that one's neighbour.
struct H2v2 {
  static constexpr std::size_t kChromaBefore = 1;
  static constexpr std::size_t kChromaSamples = kChromaSpan;
  static constexpr bool kFar = true;
  ORVANDEL_AVX512_INLINE static __m512i half(__m512i near, __m512i far, std::size_t h) {
    return rounded<8, 7, 4>(_mm512_add_epi16(weighted(near, h, pair_weights(9, 3)),
                                             weighted(far, h, pair_weights(3, 1))));
  }
  ORVANDEL_AVX512_INLINE static Chroma chroma(const Step& s) {
    const __m512i cb = step_samples(s.cb), cr = step_samples(s.cr);
    const __m512i cb_far = step_samples(s.cb_far), cr_far = step_samples(s.cr_far);
    return {half(cb, cb_far, 0), half(cb, cb_far, 1), half(cr, cr_far, 0), half(cr, cr_far, 1)};
  }
};

// out[j] = row[clamp(first + j, 0, size - 1)] for j < count: a step's samples at the row's ends,
// where libjpeg repeats the edge sample.
void gather(const std::uint8_t* row, std::ptrdiff_t first, std::size_t size, std::size_t count,
            std::uint8_t* out) {
  const auto end = static_cast<std::ptrdiff_t>(size);
  const std::ptrdiff_t from = std::max<std::ptrdiff_t>(first, 0);
  const std::ptrdiff_t to = std::min(first + static_cast<std::ptrdiff_t>(count), end);
  std::memset(out, row[0], static_cast<std::size_t>(from - first));
  std::memcpy(out + (from - first), row + from, static_cast<std::size_t>(to - from));
  std::memset(out + (to - first), row[size - 1],
              static_cast<std::size_t>(first + static_cast<std::ptrdiff_t>(count) - to));
}

template <class Sampling>
ORVANDEL_AVX512 void convert_row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  const std::size_t chroma_width = Sampling::kChromaSamples == kBlock ? width : (width + 1) / 2;
  const std::size_t per_block = Sampling::kChromaSamples == kBlock ? kBlock : kBlock / 2;
  for (std::size_t x = 0; x < width; x += kBlock) {
    const std::size_t chroma_at = x / kBlock * per_block;
    const auto first = static_cast<std::ptrdiff_t>(chroma_at) -
                       static_cast<std::ptrdiff_t>(Sampling::kChromaBefore);
    const bool inside =
        first >= 0 && x + kBlock <= width &&
        chroma_at + Sampling::kChromaSamples - Sampling::kChromaBefore <= chroma_width;
    if (inside) {
      const Step step{rows.y + x, rows.cb + first, rows.cr + first,
                      Sampling::kFar ? rows.cb_far + first : nullptr,
                      Sampling::kFar ? rows.cr_far + first : nullptr};
      convert_block(step.y, Sampling::chroma(step), rgb + 3 * x);
      continue;
    }
    // At an end of the row the step works on copies, its edge samples repeated as libjpeg
    // repeats them, and only the pixels inside the row are kept.
    alignas(64) std::uint8_t y[kBlock], cb[kBlock], cr[kBlock], cb_far[kBlock], cr_far[kBlock];
    alignas(64) std::uint8_t out[3 * kBlock];
    const std::size_t count = std::min(kBlock, width - x);
    gather(rows.y, static_cast<std::ptrdiff_t>(x), width, kBlock, y);
    gather(rows.cb, first, chroma_width, Sampling::kChromaSamples, cb);
    gather(rows.cr, first, chroma_width, Sampling::kChromaSamples, cr);
    if constexpr (Sampling::kFar) {
      gather(rows.cb_far, first, chroma_width, Sampling::kChromaSamples, cb_far);
      gather(rows.cr_far, first, chroma_width, Sampling::kChromaSamples, cr_far);
    }
    convert_block(y, Sampling::chroma(Step{y, cb, cr, cb_far, cr_far}), out);
    std::memcpy(rgb + 3 * x, out, 3 * count);
  }
}

constexpr JpegColorKernels kAvx512{convert_row<H1v1>, convert_row<H2v1>, convert_row<H2v2>};

}  // namespace

const JpegColorKernels* avx512_jpeg_color_kernels() {
  static const bool usable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }();
  return usable ? &kAvx512 : nullptr;
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {
const JpegColorKernels* avx512_jpeg_color_kernels() { return nullptr; }
}  // namespace orvandel::imaging

#endif
