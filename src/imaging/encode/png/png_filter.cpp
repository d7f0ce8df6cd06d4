#include "imaging/encode/png/png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANDEL_HAVE_AVX2_PATH 1
#endif

namespace orvandel::imaging {
namespace {

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

inline std::uint32_t cost_of(std::uint8_t v) {
  return static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(v)));
}

// The four filtered candidates of bytes [from, length), with their costs added to `costs`
// (None, Sub, Up, Average, Paeth).
void filter_bytes(const std::uint8_t* row, const std::uint8_t* previous, std::size_t from,
                  std::size_t length, std::size_t bpp, std::uint8_t* const* candidates,
                  std::uint64_t* costs) {
  for (std::size_t i = from; i < length; ++i) {
    const int x = row[i], a = row[i - bpp], b = previous[i], c = previous[i - bpp];
    const auto sub = static_cast<std::uint8_t>(x - a);
    const auto up = static_cast<std::uint8_t>(x - b);
    const auto average = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    const auto by_paeth = static_cast<std::uint8_t>(x - paeth(a, b, c));
    candidates[0][i] = sub;
    candidates[1][i] = up;
    candidates[2][i] = average;
    candidates[3][i] = by_paeth;
    costs[0] += cost_of(static_cast<std::uint8_t>(x));
    costs[1] += cost_of(sub);
    costs[2] += cost_of(up);
    costs[3] += cost_of(average);
    costs[4] += cost_of(by_paeth);
  }
}

#if ORVANDEL_HAVE_AVX2_PATH
#define ORVANDEL_AVX2 __attribute__((target("avx2")))
#define ORVANDEL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

ORVANDEL_AVX2_INLINE __m256i byte_costs(__m256i v) {
  return _mm256_sad_epu8(_mm256_abs_epi8(v), _mm256_setzero_si256());
}

// Paeth's predictor on sixteen bytes widened to 16-bit lanes: the neighbour nearest to
// a + b - c, preferring a, then b.
ORVANDEL_AVX2_INLINE __m256i paeth16(__m256i a, __m256i b, __m256i c) {
  const __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
  const __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
  const __m256i pc =
      _mm256_abs_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, c), _mm256_sub_epi16(a, c)));
  const __m256i smallest = _mm256_min_epi16(_mm256_min_epi16(pa, pb), pc);
  const __m256i pick_b = _mm256_blendv_epi8(c, b, _mm256_cmpeq_epi16(pb, smallest));
  return _mm256_blendv_epi8(pick_b, a, _mm256_cmpeq_epi16(pa, smallest));
}

ORVANDEL_AVX2_INLINE __m256i widen_low(__m256i v) {
  return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
}

ORVANDEL_AVX2_INLINE __m256i widen_high(__m256i v) {
  return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
}

ORVANDEL_AVX2_INLINE __m256i paeth32(__m256i a, __m256i b, __m256i c) {
  const __m256i low = paeth16(widen_low(a), widen_low(b), widen_low(c));
  const __m256i high = paeth16(widen_high(a), widen_high(b), widen_high(c));
  // packus works within 128-bit lanes; the permute puts the halves back in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

ORVANDEL_AVX2_INLINE __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ORVANDEL_AVX2 std::size_t filter_bytes_avx2(const std::uint8_t* row, const std::uint8_t* previous,
                                            std::size_t length, std::size_t bpp,
                                            std::uint8_t* const* candidates, std::uint64_t* costs) {
  __m256i sums[5] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                     _mm256_setzero_si256(), _mm256_setzero_si256()};
  const __m256i one = _mm256_set1_epi8(1);
  std::size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    const __m256i x = load32(row + i), a = load32(row + i - bpp);
    const __m256i b = load32(previous + i), c = load32(previous + i - bpp);
    // The average rounded down: avg_epu8 rounds up, so take back the odd bit.
    const __m256i floor_average =
        _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
    const __m256i filtered[4] = {_mm256_sub_epi8(x, a), _mm256_sub_epi8(x, b),
                                 _mm256_sub_epi8(x, floor_average),
                                 _mm256_sub_epi8(x, paeth32(a, b, c))};
    sums[0] = _mm256_add_epi64(sums[0], byte_costs(x));
    for (int f = 0; f < 4; ++f) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(candidates[f] + i), filtered[f]);
      sums[f + 1] = _mm256_add_epi64(sums[f + 1], byte_costs(filtered[f]));
    }
  }
  for (int f = 0; f < 5; ++f) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums[f]);
    costs[f] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  }
  return i;
}

bool have_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                    unsigned bytes_per_pixel, std::uint8_t* scratch, std::uint8_t* out) {
  std::uint8_t* const candidates[4] = {scratch, scratch + length, scratch + 2 * length,
                                       scratch + 3 * length};
  std::uint64_t costs[5] = {};
  std::size_t done = 0;
#if ORVANDEL_HAVE_AVX2_PATH
  static const bool avx2 = have_avx2();
  if (avx2) done = filter_bytes_avx2(row, previous, length, bytes_per_pixel, candidates, costs);
#endif
  filter_bytes(row, previous, done, length, bytes_per_pixel, candidates, costs);
  std::uint8_t chosen = kNone;
  for (std::uint8_t type = kSub; type <= kPaeth; ++type) {
    if (costs[type] < costs[chosen]) chosen = type;
  }
  out[0] = chosen;
  std::memcpy(out + 1, chosen == kNone ? row : candidates[chosen - 1], length);
}

}  // namespace orvandel::imaging
