// The resampler's loops for AVX2 with FMA. The functions carry their own target, so the rest of
// the program stays runnable on any x86-64; avx2_resize_kernels() hands them out only when the
// processor has both units.
#include "imaging/resize_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstring>
#include <type_traits>

#define ORVANDEL_AVX2 __attribute__((target("avx2,fma")))

namespace orvandel::imaging {
namespace {

template <class T>
ORVANDEL_AVX2 inline __m256 load8(const T* p) {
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
  for (; i < count; ++i) {
    float a = 0.0f;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) a += w[k] * static_cast<float>(*p);
    out[i] = a;
  }
}

template <class T, unsigned C>
ORVANDEL_AVX2 inline void store_pixel(__m128 v, T* out) {
  if constexpr (std::is_same_v<T, float>) {
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    std::memcpy(out, lanes, C * sizeof(float));
  } else {
    constexpr float top = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;
    v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_setzero_ps()),
                   _mm_set1_ps(top));
    __m128i words = _mm_packus_epi32(_mm_cvttps_epi32(v), _mm_setzero_si128());
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      const auto bytes = static_cast<std::uint32_t>(
          _mm_cvtsi128_si32(_mm_packus_epi16(words, _mm_setzero_si128())));
      std::memcpy(out, &bytes, C);
    } else {
      std::uint16_t lanes[8];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), words);
      std::memcpy(out, lanes, C * sizeof(std::uint16_t));
    }
  }
}

// Two pixels (eight floats) per multiply-add and four independent sums, so the loop is bound by
// loads rather than by the latency of one chain. Integer results may run over a window's zero
// padding (their samples are finite); floats stop at the window, where an infinity times a zero
// weight would turn the sum into NaN.
template <class T, unsigned C>
ORVANDEL_AVX2 void horizontal(const float* row, const FilterBank& bank, T* out) {
  const __m256i low_pair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i high_pair = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  const float* weights = bank.weights.data();
  for (std::uint32_t x = 0; x < width; ++x, weights += bank.taps, out += C) {
    const float* p = row + std::size_t{bank.first[x]} * 4;
    const std::uint32_t n = bank.count[x];
    const std::uint32_t whole = std::is_same_v<T, float> ? n & ~3u : (n + 3) & ~3u;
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
    store_pixel<T, C>(acc, out);
  }
}

template <class T>
ORVANDEL_AVX2 void horizontal_any(const float* row, const FilterBank& bank, unsigned channels,
                                  T* out) {
  switch (channels) {
    case 1:
      return horizontal<T, 1>(row, bank, out);
    case 2:
      return horizontal<T, 2>(row, bank, out);
    case 3:
      return horizontal<T, 3>(row, bank, out);
    default:
      return horizontal<T, 4>(row, bank, out);
  }
}

const ResizeKernels kAvx2 = {
    vertical<std::uint8_t>,       vertical<std::uint16_t>,       vertical<float>,
    horizontal_any<std::uint8_t>, horizontal_any<std::uint16_t>, horizontal_any<float>};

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
