// The vertical pass for AVX-512: sixteen lanes per vector and a masked tail, each lane summing
// its taps in the same order with the same fused multiply-adds as the AVX2 loop, so the two give
// the same floats. The horizontal pass stays AVX2's: its sums are laid out for eight lanes.
#include "imaging/resize_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's conversion intrinsics start from _mm512_undefined_*(), which its own flow analysis then
// reports as maybe uninitialised wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#define ORVANDEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,fma")))
#define ORVANDEL_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl,fma"), always_inline)) inline

namespace orvandel::imaging {
namespace {

template <class T>
ORVANDEL_AVX512_INLINE __m512 load16(const T* p) {
  if constexpr (std::is_same_v<T, float>) {
    return _mm512_loadu_ps(p);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return _mm512_cvtepi32_ps(
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  } else {
    return _mm512_cvtepi32_ps(
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
  }
}

// The first `lanes` (below 16) samples at p, the rest zero; nothing past them is read.
template <class T>
ORVANDEL_AVX512_INLINE __m512 load_part(const T* p, __mmask16 lanes) {
  if constexpr (std::is_same_v<T, float>) {
    return _mm512_maskz_loadu_ps(lanes, p);
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, p)));
  } else {
    return _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(lanes, p)));
  }
}

// Sixty-four sums stay in registers across all taps.
template <class T>
ORVANDEL_AVX512 void vertical(const T* rows, std::size_t stride, const float* w, std::uint32_t n,
                              std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) {
      const __m512 wk = _mm512_set1_ps(w[k]);
      a0 = _mm512_fmadd_ps(wk, load16(p), a0);
      a1 = _mm512_fmadd_ps(wk, load16(p + 16), a1);
      a2 = _mm512_fmadd_ps(wk, load16(p + 32), a2);
      a3 = _mm512_fmadd_ps(wk, load16(p + 48), a3);
    }
    _mm512_storeu_ps(out + i, a0);
    _mm512_storeu_ps(out + i + 16, a1);
    _mm512_storeu_ps(out + i + 32, a2);
    _mm512_storeu_ps(out + i + 48, a3);
  }
  for (; i + 16 <= count; i += 16) {
    __m512 a = _mm512_setzero_ps();
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = _mm512_fmadd_ps(_mm512_set1_ps(w[k]), load16(p), a);
    _mm512_storeu_ps(out + i, a);
  }
  if (i < count) {
    const auto lanes = static_cast<__mmask16>((1u << (count - i)) - 1);
    __m512 a = _mm512_setzero_ps();
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = _mm512_fmadd_ps(_mm512_set1_ps(w[k]), load_part(p, lanes), a);
    _mm512_mask_storeu_ps(out + i, lanes, a);
  }
}

// Sixty-four samples of each window's output row: every source row a window covers is loaded
// and converted once, and added to the sums of the windows it is in, in row order.
template <class T>
ORVANDEL_AVX512 void vertical_group(const T* rows, std::size_t stride,
                                    const VerticalWindows& windows, std::size_t count) {
  constexpr unsigned G = kVerticalGroup;
  std::uint32_t from = windows.first[0], to = windows.first[0] + windows.n[0];
  for (unsigned g = 1; g < G; ++g) {
    from = std::min(from, windows.first[g]);
    to = std::max(to, windows.first[g] + windows.n[g]);
  }
  std::size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    __m512 sums[G][4];
    for (unsigned g = 0; g < G; ++g)
      for (int j = 0; j < 4; ++j) sums[g][j] = _mm512_setzero_ps();
    for (std::uint32_t r = from; r < to; ++r) {
      const T* p = rows + r * stride + i;
      const __m512 v[4] = {load16(p), load16(p + 16), load16(p + 32), load16(p + 48)};
      for (unsigned g = 0; g < G; ++g) {
        const std::uint32_t k = r - windows.first[g];  // wraps above n when r is before the window
        if (k >= windows.n[g]) continue;
        const __m512 wk = _mm512_set1_ps(windows.w[g][k]);
        for (int j = 0; j < 4; ++j) sums[g][j] = _mm512_fmadd_ps(wk, v[j], sums[g][j]);
      }
    }
    for (unsigned g = 0; g < G; ++g)
      for (int j = 0; j < 4; ++j) _mm512_storeu_ps(windows.out[g] + i + 16 * j, sums[g][j]);
  }
  // The rest of the row is a small share: one pass after the other.
  if (i < count) {
    for (unsigned g = 0; g < G; ++g) {
      vertical(rows + std::size_t{windows.first[g]} * stride + i, stride, windows.w[g],
               windows.n[g], count - i, windows.out[g] + i);
    }
  }
}

}  // namespace

const ResizeKernels* avx512_resize_kernels() {
  static const ResizeKernels* const kernels = []() -> const ResizeKernels* {
    const ResizeKernels* avx2 = avx2_resize_kernels();
    __builtin_cpu_init();
    if (avx2 == nullptr || !__builtin_cpu_supports("avx512f") ||
        !__builtin_cpu_supports("avx512bw") || !__builtin_cpu_supports("avx512vl")) {
      return nullptr;
    }
    static ResizeKernels set = *avx2;
    set.vertical_u8 = vertical<std::uint8_t>;
    set.vertical_u16 = vertical<std::uint16_t>;
    set.vertical_f32 = vertical<float>;
    set.vertical_group_u8 = vertical_group<std::uint8_t>;
    return &set;
  }();
  return kernels;
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {
const ResizeKernels* avx512_resize_kernels() { return nullptr; }
}  // namespace orvandel::imaging

#endif
