// The resampler's loops for AVX2 with FMA. The functions carry their own target, so the rest of
// the program stays runnable on any x86-64; avx2_resize_kernels() hands them out only when the
// processor has both units.
#include "imaging/resize/resize_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#define ORVANDEL_AVX2 __attribute__((target("avx2,fma")))
// Helpers must melt into the loops that call them; a call per pixel costs more than the work.
#define ORVANDEL_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace orvandel::imaging {
namespace {

template <class T>
ORVANDEL_AVX2_INLINE __m256 load8(const T* p) {
  if constexpr (std::is_same_v<T, float>) {
    return _mm256_loadu_ps(p);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
  } else {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(words));
  }
}

// Thirty-two sums stay in registers across all taps: each output sample is stored once and
// each source sample is read once per tap.
template <class T>
ORVANDEL_AVX2 void vertical(const T* rows, std::size_t stride, const float* w, std::uint32_t n,
                            std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) {
      const __m256 wk = _mm256_broadcast_ss(w + k);
      a0 = _mm256_fmadd_ps(wk, load8(p), a0);
      a1 = _mm256_fmadd_ps(wk, load8(p + 8), a1);
      a2 = _mm256_fmadd_ps(wk, load8(p + 16), a2);
      a3 = _mm256_fmadd_ps(wk, load8(p + 24), a3);
    }
    _mm256_storeu_ps(out + i, a0);
    _mm256_storeu_ps(out + i + 8, a1);
    _mm256_storeu_ps(out + i + 16, a2);
    _mm256_storeu_ps(out + i + 24, a3);
  }
  for (; i + 8 <= count; i += 8) {
    __m256 a = _mm256_setzero_ps();
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = _mm256_fmadd_ps(_mm256_broadcast_ss(w + k), load8(p), a);
    _mm256_storeu_ps(out + i, a);
  }
  // Fused like the vector lanes, so that a sample's sum does not depend on where the row ends.
  for (; i < count; ++i) {
    float a = 0.0f;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = std::fma(w[k], static_cast<float>(*p), a);
    out[i] = a;
  }
}

// One output pixel's four channel sums. Two pixels (eight floats) go through each multiply-add and
// four sums run independently. With Taps > 0 every window runs over that many taps, the bank's
// zero-padded stride, with no branch on the window's own length: integer results may do so, as
// their samples are finite. Floats (Taps == 0) stop at the window, where an infinity times a zero
// weight would turn the sum into NaN.
template <unsigned Taps>
ORVANDEL_AVX2_INLINE __m128 pixel_sum(const float* row, const FilterBank& bank, std::uint32_t x) {
  const __m256i low_pair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i high_pair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const float* p = row + std::size_t{bank.first[x]} * 4;
  const float* weights = bank.weights.data() + std::size_t{x} * bank.taps;
  const std::uint32_t n = Taps > 0 ? Taps : bank.count[x];
  const std::uint32_t whole = n & ~3u;
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  std::uint32_t k = 0;
  for (; k + 8 <= whole; k += 8) {
    const __m256 wa = _mm256_castps128_ps256(_mm_loadu_ps(weights + k));
    const __m256 wb = _mm256_castps128_ps256(_mm_loadu_ps(weights + k + 4));
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k), _mm256_permutevar8x32_ps(wa, low_pair), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k + 8), _mm256_permutevar8x32_ps(wa, high_pair),
                         a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k + 16), _mm256_permutevar8x32_ps(wb, low_pair),
                         a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k + 24), _mm256_permutevar8x32_ps(wb, high_pair),
                         a3);
  }
  if (k + 4 <= whole) {
    const __m256 wa = _mm256_castps128_ps256(_mm_loadu_ps(weights + k));
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k), _mm256_permutevar8x32_ps(wa, low_pair), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(p + 4 * k + 8), _mm256_permutevar8x32_ps(wa, high_pair),
                         a1);
    k += 4;
  }
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
  __m128 acc = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
  for (; k < n; ++k) acc = _mm_fmadd_ps(_mm_loadu_ps(p + 4 * k), _mm_set1_ps(weights[k]), acc);
  return acc;
}

// Rounds and clamps one pixel's sums to integers of T's range.
template <class T>
ORVANDEL_AVX2_INLINE __m128i quantize(__m128 v) {
  constexpr float top = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;
  v = _mm_add_ps(v, _mm_set1_ps(0.5f));
  return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(top)));
}

// Byte shuffle keeping the first C of every four lanes of BytesPerLane bytes, packed to the front.
template <unsigned C, unsigned BytesPerLane>
constexpr std::array<std::int8_t, 16> compact_mask() {
  std::array<std::int8_t, 16> mask{};
  unsigned out = 0;
  for (unsigned lane = 0; lane < 16 / BytesPerLane; ++lane) {
    if (lane % 4 >= C) continue;
    for (unsigned b = 0; b < BytesPerLane; ++b)
      mask[out++] = static_cast<std::int8_t>(lane * BytesPerLane + b);
  }
  while (out < 16) mask[out++] = -1;
  return mask;
}

template <unsigned C, unsigned BytesPerLane>
ORVANDEL_AVX2_INLINE __m128i compact(__m128i v) {
  if constexpr (C == 4) {
    return v;
  } else {
    static constexpr auto mask = compact_mask<C, BytesPerLane>();
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())));
  }
}

// Four pixels are rounded and packed together, so that the per-pixel tail of packing and storing
// is shared and the four sums overlap in the pipeline.
template <class T, unsigned C>
ORVANDEL_AVX2_INLINE void store_four(const __m128 (&sums)[4], T* out) {
  if constexpr (std::is_same_v<T, float>) {
    for (int i = 0; i < 4; ++i) {
      float lanes[4];
      _mm_storeu_ps(lanes, sums[i]);
      std::memcpy(out + i * C, lanes, C * sizeof(float));
    }
  } else {
    const __m128i low = _mm_packus_epi32(quantize<T>(sums[0]), quantize<T>(sums[1]));
    const __m128i high = _mm_packus_epi32(quantize<T>(sums[2]), quantize<T>(sums[3]));
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      const __m128i bytes = compact<C, 1>(_mm_packus_epi16(low, high));
      alignas(16) std::uint8_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), bytes);
      std::memcpy(out, lanes, 4 * C);
    } else {
      alignas(16) std::uint16_t lanes[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), compact<C, 2>(low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * C), compact<C, 2>(high));
      std::memcpy(out, lanes, 4 * C * sizeof(std::uint16_t));
    }
  }
}

template <class T, unsigned C, unsigned Taps>
ORVANDEL_AVX2 void horizontal(const float* row, const FilterBank& bank, T* out) {
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4, out += 4 * C) {
    const __m128 sums[4] = {pixel_sum<Taps>(row, bank, x), pixel_sum<Taps>(row, bank, x + 1),
                            pixel_sum<Taps>(row, bank, x + 2), pixel_sum<Taps>(row, bank, x + 3)};
    store_four<T, C>(sums, out);
  }
  if (x < width) {
    // The last one to three pixels go through the same packing into a scratch block.
    __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (std::uint32_t i = 0; x + i < width; ++i) sums[i] = pixel_sum<Taps>(row, bank, x + i);
    T block[16];
    store_four<T, C>(sums, block);
    std::memcpy(out, block, (width - x) * C * sizeof(T));
  }
}

// Integer results get a loop of fixed length for the common strides (shrinking by up to about
// five); other strides and floats take the windows' own lengths.
template <class T, unsigned C>
ORVANDEL_AVX2 void horizontal_for_taps(const float* row, const FilterBank& bank, T* out) {
  if constexpr (!std::is_same_v<T, float>) {
    switch (bank.taps) {
      case 4:
        return horizontal<T, C, 4>(row, bank, out);
      case 8:
        return horizontal<T, C, 8>(row, bank, out);
      case 12:
        return horizontal<T, C, 12>(row, bank, out);
      case 16:
        return horizontal<T, C, 16>(row, bank, out);
      case 20:
        return horizontal<T, C, 20>(row, bank, out);
      case 24:
        return horizontal<T, C, 24>(row, bank, out);
      case 28:
        return horizontal<T, C, 28>(row, bank, out);
      case 32:
        return horizontal<T, C, 32>(row, bank, out);
      default:
        break;
    }
  }
  horizontal<T, C, 0>(row, bank, out);
}

template <class T>
ORVANDEL_AVX2 void horizontal_any(const float* row, const FilterBank& bank, unsigned channels,
                                  T* out) {
  switch (channels) {
    case 1:
      return horizontal_for_taps<T, 1>(row, bank, out);
    case 2:
      return horizontal_for_taps<T, 2>(row, bank, out);
    case 3:
      return horizontal_for_taps<T, 3>(row, bank, out);
    default:
      return horizontal_for_taps<T, 4>(row, bank, out);
  }
}

// The spread is the portable one: a copy per pixel already moves a whole vector.
const ResizeKernels kAvx2 = {
    vertical<std::uint8_t>,       vertical<std::uint16_t>,       vertical<float>,
    horizontal_any<std::uint8_t>, horizontal_any<std::uint16_t>, horizontal_any<float>,
    spread_to_four_lanes};

}  // namespace

const ResizeKernels* avx2_resize_kernels() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return nullptr;
  return &kAvx2;
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {
const ResizeKernels* avx2_resize_kernels() { return nullptr; }
}  // namespace orvandel::imaging

#endif
