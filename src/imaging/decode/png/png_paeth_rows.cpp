#include "imaging/decode/png/png_paeth_rows.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's conversion intrinsics start from _mm512_undefined_*(), which its own flow analysis then
// reports as maybe uninitialised wherever they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define ORVANDEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define ORVANDEL_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline

namespace orvandel::imaging {
namespace {

// The group in one vector: row j's current pixel in 16-bit lanes 4j to 4j + 3.
struct Diagonal {
  __m512i left;  // every row's latest result: zero before its first pixel
  __m512i upper_left;
};

ORVANDEL_AVX512_INLINE __m512i paeth_predict(__m512i a, __m512i b, __m512i c) {
  const __m512i pa_signed = _mm512_sub_epi16(b, c), pb_signed = _mm512_sub_epi16(a, c);
  const __m512i pa = _mm512_abs_epi16(pa_signed), pb = _mm512_abs_epi16(pb_signed);
  const __m512i pc = _mm512_abs_epi16(_mm512_add_epi16(pa_signed, pb_signed));
  const __m512i b_or_c = _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(pb, pc), b, c);
  return _mm512_mask_blend_epi16(_mm512_cmpgt_epi16_mask(pa, _mm512_min_epi16(pb, pc)), a, b_or_c);
}

// Rows taking part in diagonal step s: row j works on pixel s - j when that is in the row.
inline __mmask8 rows_at(std::size_t s, std::size_t pixels, std::size_t count) {
  unsigned rows = 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (j <= s && s - j < pixels) rows |= 1u << j;
  }
  return static_cast<__mmask8>(rows);
}

inline __mmask32 lanes_of(__mmask8 rows) {
  std::uint32_t lanes = 0;
  for (unsigned j = 0; j < kPaethGroupRows; ++j) {
    if ((rows >> j) & 1u) lanes |= 0xFu << (4 * j);
  }
  return lanes;
}

// Diagonal step s. The row above the group feeds row 0; each other row takes the row before it,
// which is one step ahead: its latest result is this row's upper neighbour, and the one before
// that its upper-left. Between the edges every row of the group takes part; lanes of rows past
// the group then hold values nothing reads, since lanes feed only the lanes after them.
template <std::size_t kBpp, bool kEdges>
ORVANDEL_AVX512_INLINE void step(Diagonal& d, std::uint8_t* first, std::size_t stride,
                                 const std::uint8_t* above, std::size_t s, std::size_t pixels,
                                 std::size_t count, __m256i offsets) {
  const __mmask8 rows =
      kEdges ? rows_at(s, pixels, count) : static_cast<__mmask8>((1u << count) - 1);
  std::uint32_t up = 0;
  if (!kEdges || s < pixels) std::memcpy(&up, above + kBpp * s, kBpp);
  const __m512i above_pixel = _mm512_broadcastq_epi64(_mm_cvtepu8_epi16(_mm_cvtsi32_si128(up)));
  const __m512i b = _mm512_alignr_epi64(d.left, above_pixel, 7);
  // Row j's filtered pixel s - j lies at first + j * (stride - kBpp) + kBpp * s.
  const std::uint8_t* base = first + kBpp * s;
  const __m256i raw = _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), rows, offsets, base, 1);
  __m512i out = _mm512_and_si512(
      _mm512_add_epi16(_mm512_cvtepu8_epi16(raw), paeth_predict(d.left, b, d.upper_left)),
      _mm512_set1_epi16(0xFF));
  if (kEdges) out = _mm512_maskz_mov_epi16(lanes_of(rows), out);
  d.upper_left = b;
  d.left = out;
  alignas(32) std::uint32_t pixel[kPaethGroupRows];
  _mm256_store_si256(reinterpret_cast<__m256i*>(pixel), _mm512_cvtepi16_epi8(out));
  for (std::size_t j = 0; j < count; ++j) {
    if (!kEdges || ((rows >> j) & 1u))
      std::memcpy(first + j * stride + kBpp * (s - j), &pixel[j], kBpp);
  }
}

template <std::size_t kBpp>
ORVANDEL_AVX512 void undo_paeth(std::uint8_t* first, std::size_t stride, const std::uint8_t* above,
                                std::size_t pixels, std::size_t count) {
  alignas(32) int offsets[kPaethGroupRows];
  for (std::size_t j = 0; j < kPaethGroupRows; ++j)
    offsets[j] = static_cast<int>(j * (stride - kBpp));
  const __m256i offset_vector = _mm256_load_si256(reinterpret_cast<const __m256i*>(offsets));
  Diagonal d{_mm512_setzero_si512(), _mm512_setzero_si512()};
  const std::size_t steps = pixels + count - 1;
  const std::size_t ramp = count - 1;
  std::size_t s = 0;
  for (; s < steps && (s < ramp || s >= pixels); ++s)
    step<kBpp, true>(d, first, stride, above, s, pixels, count, offset_vector);
  for (; s < pixels; ++s)
    step<kBpp, false>(d, first, stride, above, s, pixels, count, offset_vector);
  for (; s < steps; ++s) step<kBpp, true>(d, first, stride, above, s, pixels, count, offset_vector);
}

}  // namespace

bool paeth_row_group_available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
  }();
  return available;
}

void paeth_row_group(std::uint8_t* first, std::size_t stride, const std::uint8_t* above,
                     std::size_t pixels, std::size_t pixel_bytes, std::size_t count) {
  if (pixel_bytes == 4) return undo_paeth<4>(first, stride, above, pixels, count);
  undo_paeth<3>(first, stride, above, pixels, count);
}

}  // namespace orvandel::imaging

#else

namespace orvandel::imaging {
bool paeth_row_group_available() { return false; }
void paeth_row_group(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t, std::size_t,
                     std::size_t) {}
}  // namespace orvandel::imaging

#endif
