// The resampler's loops for AVX-512. Each sums every sample's taps in the same order with the
// same fused multiply-adds as the AVX2 loops, so the two sets give the same floats: the vertical
// pass with sixteen lanes per vector and a masked tail, the horizontal pass with four taps of a
// pixel per vector. Float results and windows wider than 32 taps keep AVX2's horizontal pass.
#include "imaging/resize/resize_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's conversion intrinsics start from _mm512_undefined_*(), which its own flow analysis then
// reports as maybe uninitialised wherever they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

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

// Three vectors of packed RGB floats (sixteen pixels) as four of the horizontal pass's four-lane
// pixels: lane l of pixel p takes sample 3 p + l, lane 3 the next pixel's first sample, as the
// spread copies them, except for the block's last pixel, whose lane 3 repeats its blue.
ORVANDEL_AVX512_INLINE void store_spread(const __m512 (&packed)[3], float* out) {
  alignas(64) static constexpr auto lanes = [] {
    std::array<std::array<std::int32_t, 16>, 4> index{};
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 16; ++i) {
        const int sample = std::min(3 * (4 * j + i / 4) + i % 4, 47);
        index[j][i] = sample - (j >= 2 ? 16 : 0);  // from vectors 0 and 1, or 1 and 2
      }
    }
    return index;
  }();
  for (int j = 0; j < 4; ++j) {
    const __m512i index = _mm512_load_si512(lanes[j].data());
    const __m512 from = j >= 2 ? packed[1] : packed[0], next = j >= 2 ? packed[2] : packed[1];
    _mm512_storeu_ps(out + 16 * j, _mm512_permutex2var_ps(from, index, next));
  }
}

// Sixty-four samples of each window's output row (Spread3: forty-eight, sixteen RGB pixels,
// stored in four lanes): every source row a window covers is loaded and converted once, and
// added to the sums of the windows it is in, in row order. Which windows a row is in, and its
// weight in each, is worked out once for the whole row here instead of again in every block,
// where the index arithmetic cost about as many instructions as the sums.
template <class T, bool Spread3 = false>
ORVANDEL_AVX512 void vertical_group(const T* rows, std::size_t stride,
                                    const VerticalWindows& windows, std::size_t count) {
  constexpr unsigned G = kVerticalGroup;
  constexpr unsigned V = Spread3 ? 3 : 4;  // vectors per window and block
  std::uint32_t from = windows.first[0], to = windows.first[0] + windows.n[0];
  for (unsigned g = 1; g < G; ++g) {
    from = std::min(from, windows.first[g]);
    to = std::max(to, windows.first[g] + windows.n[g]);
  }
  // Row from + t is in window g if bit g of `in` is set, with weight[g].
  struct Row {
    std::array<float, G> weight;
    unsigned in;
  };
  std::vector<Row> of(to - from, Row{{}, 0});
  for (unsigned g = 0; g < G; ++g) {
    for (std::uint32_t k = 0; k < windows.n[g]; ++k) {
      Row& row = of[windows.first[g] - from + k];
      row.in |= 1u << g;
      row.weight[g] = windows.w[g][k];
    }
  }
  std::size_t i = 0;
  for (; i + 16 * V <= count; i += 16 * V) {
    __m512 sums[G][V];
    for (unsigned g = 0; g < G; ++g)
      for (unsigned j = 0; j < V; ++j) sums[g][j] = _mm512_setzero_ps();
    for (std::uint32_t t = 0; t < to - from; ++t) {
      const T* p = rows + (from + t) * stride + i;
      __m512 v[V];
      for (unsigned j = 0; j < V; ++j) v[j] = load16(p + 16 * j);
      const Row& row = of[t];
      for (unsigned g = 0; g < G; ++g) {
        if ((row.in >> g & 1u) == 0) continue;
        const __m512 wk = _mm512_set1_ps(row.weight[g]);
        for (unsigned j = 0; j < V; ++j) sums[g][j] = _mm512_fmadd_ps(wk, v[j], sums[g][j]);
      }
    }
    for (unsigned g = 0; g < G; ++g) {
      if constexpr (Spread3) {
        store_spread(sums[g], windows.out[g] + i / 3 * 4);
      } else {
        for (unsigned j = 0; j < V; ++j) _mm512_storeu_ps(windows.out[g] + i + 16 * j, sums[g][j]);
      }
    }
  }
  // The rest of the row is a small share: one pass after the other.
  if (i < count) {
    for (unsigned g = 0; g < G; ++g) {
      const T* p = rows + std::size_t{windows.first[g]} * stride + i;
      if constexpr (Spread3) {
        float packed[48 + 4] = {};
        vertical(p, stride, windows.w[g], windows.n[g], count - i, packed);
        for (std::size_t x = 0; x < (count - i) / 3; ++x)
          std::memcpy(windows.out[g] + (i / 3 + x) * 4, packed + 3 * x, 16);
      } else {
        vertical(p, stride, windows.w[g], windows.n[g], count - i, windows.out[g] + i);
      }
    }
  }
}

// The AVX2 pass keeps eight partial sums per channel, one for the taps of each residue modulo
// eight, and adds them as ((P0 + P2) + (P4 + P6)) + ((P1 + P3) + (P5 + P7)). Here quarter q of
// `low` holds P(q) and quarter q of `high` holds P(4 + q): the same partial sums, so the four
// pixels' reduction below gives the same floats. Taps is the bank's stride, a multiple of four.
// Weights k to k + 3 with weight k + q over the four lanes of quarter q: four weights in every
// quarter, then an in-lane permute, which the processor runs on more units than one across the
// vector.
ORVANDEL_AVX512_INLINE __m512 quarter_weights(const float* weights, std::uint32_t k) {
  const __m512i own = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
  return _mm512_permutevar_ps(_mm512_broadcast_f32x4(_mm_loadu_ps(weights + k)), own);
}

// One pixel's partial sums in each of R rows, whose windows start at the same place: the
// weights are spread once for all of them.
template <unsigned Taps, unsigned R>
ORVANDEL_AVX512_INLINE void pixel_partials(const float* const (&rows)[R], std::size_t from,
                                           const float* weights, __m512 (&low)[R],
                                           __m512 (&high)[R]) {
  for (unsigned r = 0; r < R; ++r) low[r] = high[r] = _mm512_setzero_ps();
  std::uint32_t k = 0;
  for (; k + 8 <= Taps; k += 8) {
    const __m512 w_low = quarter_weights(weights, k), w_high = quarter_weights(weights, k + 4);
    for (unsigned r = 0; r < R; ++r) {
      const float* p = rows[r] + from + 4 * k;
      low[r] = _mm512_fmadd_ps(_mm512_loadu_ps(p), w_low, low[r]);
      high[r] = _mm512_fmadd_ps(_mm512_loadu_ps(p + 16), w_high, high[r]);
    }
  }
  if constexpr (Taps % 8 != 0) {
    const __m512 w_low = quarter_weights(weights, k);
    for (unsigned r = 0; r < R; ++r)
      low[r] = _mm512_fmadd_ps(_mm512_loadu_ps(rows[r] + from + 4 * k), w_low, low[r]);
  }
}

// Pixels a and b's partial sums to [lows of a, highs of a, lows of b, highs of b], where a pixel's
// low is (P0 + P2) + (P4 + P6) and its high (P1 + P3) + (P5 + P7).
ORVANDEL_AVX512_INLINE __m512 pair_halves(__m512 low_a, __m512 high_a, __m512 low_b,
                                          __m512 high_b) {
  const __m512 lows = _mm512_add_ps(_mm512_shuffle_f32x4(low_a, low_b, _MM_SHUFFLE(1, 0, 1, 0)),
                                    _mm512_shuffle_f32x4(low_a, low_b, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m512 highs = _mm512_add_ps(_mm512_shuffle_f32x4(high_a, high_b, _MM_SHUFFLE(1, 0, 1, 0)),
                                     _mm512_shuffle_f32x4(high_a, high_b, _MM_SHUFFLE(3, 2, 3, 2)));
  return _mm512_add_ps(lows, highs);
}

// R rows filtered with one bank: where each output pixel's taps start, and its weights.
template <unsigned R>
struct Windows {
  const float* rows[R];
  const std::uint32_t* first;
  const float* weights;
};

// Pixels x and x + 1 in each row, paired by pair_halves; only the first `pixels` are read.
template <unsigned Taps, unsigned R, bool Whole>
ORVANDEL_AVX512_INLINE void two_pixels(const Windows<R>& at, std::uint32_t x, std::uint32_t pixels,
                                       __m512 (&halves)[R]) {
  __m512 low[2][R], high[2][R];
  for (std::uint32_t i = 0; i < 2; ++i) {
    if (Whole || i < pixels) {
      pixel_partials<Taps, R>(at.rows, std::size_t{at.first[x + i]} * 4,
                              at.weights + std::size_t{x + i} * Taps, low[i], high[i]);
    } else {
      for (unsigned r = 0; r < R; ++r) low[i][r] = high[i][r] = _mm512_setzero_ps();
    }
  }
  for (unsigned r = 0; r < R; ++r)
    halves[r] = pair_halves(low[0][r], high[0][r], low[1][r], high[1][r]);
}

// Pixels x to x + 3's four channel sums in each row, pixel i in quarter i; only the first
// `pixels` are read. Two pixels at a time keep all sums of R = 4 rows in registers.
template <unsigned Taps, unsigned R, bool Whole>
ORVANDEL_AVX512_INLINE void four_pixels(const Windows<R>& at, std::uint32_t x, std::uint32_t pixels,
                                        __m512 (&sums)[R]) {
  __m512 first[R], second[R];
  two_pixels<Taps, R, Whole>(at, x, pixels, first);
  if (Whole || pixels > 2) {
    two_pixels<Taps, R, Whole>(at, x + 2, pixels - 2, second);
  } else {
    for (unsigned r = 0; r < R; ++r) second[r] = _mm512_setzero_ps();
  }
  for (unsigned r = 0; r < R; ++r) {
    sums[r] = _mm512_add_ps(_mm512_shuffle_f32x4(first[r], second[r], _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_shuffle_f32x4(first[r], second[r], _MM_SHUFFLE(3, 1, 3, 1)));
  }
}

// Index of the `i`-th kept sample when the first C of every four are kept.
template <unsigned C>
constexpr int kept_lane(int i) {
  return i / static_cast<int>(C) * 4 + i % static_cast<int>(C);
}

// Rounds and clamps four pixels' sums to T and stores the first C channels of the first `pixels`.
template <class T, unsigned C>
ORVANDEL_AVX512_INLINE void store_four(__m512 sums, T* out, std::uint32_t pixels) {
  // No clamp at the top: the narrowing below saturates, and a sum too large for 32 bits converts
  // to 2^31, which saturates too. NaN goes to zero with the clamp at the bottom, as in AVX2's.
  sums = _mm512_max_ps(_mm512_add_ps(sums, _mm512_set1_ps(0.5f)), _mm512_setzero_ps());
  const __m512i whole = _mm512_cvttps_epi32(sums);
  const auto samples = static_cast<__mmask16>((1u << (pixels * C)) - 1);
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    __m128i bytes = _mm512_cvtusepi32_epi8(whole);
    if constexpr (C != 4) {
      alignas(16) static constexpr auto mask = [] {
        std::array<std::int8_t, 16> m{};
        for (int i = 0; i < 16; ++i)
          m[i] = static_cast<std::int8_t>(i < 4 * static_cast<int>(C) ? kept_lane<C>(i) : -1);
        return m;
      }();
      bytes =
          _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(mask.data())));
    }
    _mm_mask_storeu_epi8(out, samples, bytes);
  } else {
    __m256i words = _mm512_cvtusepi32_epi16(whole);
    if constexpr (C != 4) {
      alignas(32) static constexpr auto order = [] {
        std::array<std::int16_t, 16> m{};
        for (int i = 0; i < 16; ++i)
          m[i] = static_cast<std::int16_t>(i < 4 * static_cast<int>(C) ? kept_lane<C>(i) : 0);
        return m;
      }();
      words = _mm256_permutexvar_epi16(
          _mm256_load_si256(reinterpret_cast<const __m256i*>(order.data())), words);
    }
    _mm256_mask_storeu_epi16(out, samples, words);
  }
}

template <class T, unsigned C, unsigned Taps, unsigned R>
ORVANDEL_AVX512 void horizontal(const float* const (&rows)[R], const FilterBank& bank,
                                T* const (&outs)[R]) {
  // Local copies: stores through `out` could otherwise alias the bank's pointers for the compiler.
  Windows<R> at{{}, bank.first.data(), bank.weights.data()};
  T* out[R];
  for (unsigned r = 0; r < R; ++r) {
    at.rows[r] = rows[r];
    out[r] = outs[r];
  }
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  __m512 sums[R];
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    four_pixels<Taps, R, true>(at, x, 4, sums);
    for (unsigned r = 0; r < R; ++r) store_four<T, C>(sums[r], out[r] + std::size_t{x} * C, 4);
  }
  if (x < width) {
    four_pixels<Taps, R, false>(at, x, width - x, sums);
    for (unsigned r = 0; r < R; ++r)
      store_four<T, C>(sums[r], out[r] + std::size_t{x} * C, width - x);
  }
}

template <class T>
HorizontalPass<T> avx2_horizontal();
template <>
HorizontalPass<std::uint8_t> avx2_horizontal() {
  return avx2_resize_kernels()->horizontal_u8;
}
template <>
HorizontalPass<std::uint16_t> avx2_horizontal() {
  return avx2_resize_kernels()->horizontal_u16;
}

template <class T, unsigned C, unsigned R>
ORVANDEL_AVX512 void horizontal_for_taps(const float* const (&rows)[R], const FilterBank& bank,
                                         T* const (&outs)[R]) {
  switch (bank.taps) {
    case 4:
      return horizontal<T, C, 4, R>(rows, bank, outs);
    case 8:
      return horizontal<T, C, 8, R>(rows, bank, outs);
    case 12:
      return horizontal<T, C, 12, R>(rows, bank, outs);
    case 16:
      return horizontal<T, C, 16, R>(rows, bank, outs);
    case 20:
      return horizontal<T, C, 20, R>(rows, bank, outs);
    case 24:
      return horizontal<T, C, 24, R>(rows, bank, outs);
    case 28:
      return horizontal<T, C, 28, R>(rows, bank, outs);
    case 32:
      return horizontal<T, C, 32, R>(rows, bank, outs);
    default:
      // Wider windows run over their own lengths, in the AVX2 pass's order.
      for (unsigned r = 0; r < R; ++r) avx2_horizontal<T>()(rows[r], bank, C, outs[r]);
  }
}

template <class T, unsigned R>
ORVANDEL_AVX512 void horizontal_rows(const float* const (&rows)[R], const FilterBank& bank,
                                     unsigned channels, T* const (&outs)[R]) {
  switch (channels) {
    case 1:
      return horizontal_for_taps<T, 1, R>(rows, bank, outs);
    case 2:
      return horizontal_for_taps<T, 2, R>(rows, bank, outs);
    case 3:
      return horizontal_for_taps<T, 3, R>(rows, bank, outs);
    default:
      return horizontal_for_taps<T, 4, R>(rows, bank, outs);
  }
}

template <class T>
ORVANDEL_AVX512 void horizontal_any(const float* row, const FilterBank& bank, unsigned channels,
                                    T* out) {
  const float* const rows[1] = {row};
  T* const outs[1] = {out};
  horizontal_rows<T, 1>(rows, bank, channels, outs);
}

// Four pixels per vector: one masked load of the 3 C + 4 floats they start, one permute.
template <unsigned C>
ORVANDEL_AVX512 void spread_row(const float* packed, std::size_t width, float* spread) {
  alignas(64) static constexpr auto order = [] {
    std::array<std::int32_t, 16> lanes{};
    for (int i = 0; i < 16; ++i) lanes[i] = i / 4 * static_cast<int>(C) + i % 4;
    return lanes;
  }();
  const __m512i lanes = _mm512_load_si512(order.data());
  constexpr auto used = static_cast<__mmask16>((1u << (3 * C + 4)) - 1);
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m512 block = _mm512_maskz_loadu_ps(used, packed + C * x);
    _mm512_storeu_ps(spread + 4 * x, _mm512_permutexvar_ps(lanes, block));
  }
  for (; x < width; ++x) std::memcpy(spread + 4 * x, packed + C * x, 16);
}

ORVANDEL_AVX512 void spread_any(const float* packed, unsigned channels, std::size_t width,
                                float* spread) {
  if (channels == 1) return spread_row<1>(packed, width, spread);
  if (channels == 2) return spread_row<2>(packed, width, spread);
  spread_row<3>(packed, width, spread);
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
    set.vertical_group_rgb_u8 = vertical_group<std::uint8_t, true>;
    set.horizontal_u8 = horizontal_any<std::uint8_t>;
    set.horizontal_u16 = horizontal_any<std::uint16_t>;
    set.horizontal_group_u8 = horizontal_rows<std::uint8_t, kHorizontalGroup>;
    set.spread = spread_any;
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
