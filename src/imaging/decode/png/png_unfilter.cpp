#include "imaging/decode/png/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#include "imaging/decode/png/png_paeth_rows.h"

#if defined(__SSE2__)
#include <smmintrin.h>
#endif

// Rows are compacted as they are decoded: the output row starts y + 1 bytes before its input, so
// every loop reads input byte i before it writes output byte i, and never writes ahead of it.

namespace orvandel::imaging {
namespace {

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

void sub(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t bpp) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
  }
}

void up(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
}

void average(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t n,
             std::size_t bpp) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned left = i >= bpp ? out[i - bpp] : 0, above = prev != nullptr ? prev[i] : 0;
    out[i] = static_cast<std::uint8_t>(in[i] + ((left + above) >> 1));
  }
}

void paeth_scalar(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                  std::size_t n, std::size_t bpp) {
  for (std::size_t i = 0; i < bpp && i < n; ++i)
    out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
  }
}

#if defined(__SSE2__)
// One pixel of 3 or 4 bytes per step, in 16-bit lanes; the left neighbour chains the steps.
template <std::size_t kBpp>
void paeth_sse2(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                std::size_t n) {
  const __m128i zero = _mm_setzero_si128(), low_byte = _mm_set1_epi16(0xff);
  auto load = [&zero](const std::uint8_t* p) {
    std::int32_t v = 0;
    std::memcpy(&v, p, kBpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
  };
  auto magnitude = [&zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  __m128i a = zero, c = zero;
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    const __m128i b = load(prev + i), x = load(in + i);
    const __m128i pa_signed = _mm_sub_epi16(b, c), pb_signed = _mm_sub_epi16(a, c);
    const __m128i pa = magnitude(pa_signed), pb = magnitude(pb_signed);
    const __m128i pc = magnitude(_mm_add_epi16(pa_signed, pb_signed));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    const __m128i use_b = _mm_cmpeq_epi16(pb, smallest), use_a = _mm_cmpeq_epi16(pa, smallest);
    __m128i nearest = _mm_or_si128(_mm_and_si128(use_b, b), _mm_andnot_si128(use_b, c));
    nearest = _mm_or_si128(_mm_and_si128(use_a, a), _mm_andnot_si128(use_a, nearest));
    a = _mm_and_si128(_mm_add_epi16(x, nearest), low_byte);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(out + i, &packed, kBpp);
    c = b;
  }
}

// The same choice with fewer steps between one pixel and the next, which is what bounds this loop:
// absolute values in one instruction and the two picks as blends.
template <std::size_t kBpp>
__attribute__((target("sse4.1"), always_inline)) inline __m128i widened_pixel(
    const std::uint8_t* p) {
  std::int32_t v = 0;
  std::memcpy(&v, p, kBpp);
  return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(v));
}

template <std::size_t kBpp>
__attribute__((target("sse4.1"))) void paeth_sse41(const std::uint8_t* in, std::uint8_t* out,
                                                   const std::uint8_t* prev, std::size_t n) {
  const __m128i low_byte = _mm_set1_epi16(0xff);
  __m128i a = _mm_setzero_si128(), c = a;
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    const __m128i b = widened_pixel<kBpp>(prev + i), x = widened_pixel<kBpp>(in + i);
    const __m128i pa_signed = _mm_sub_epi16(b, c), pa = _mm_abs_epi16(pa_signed);
    const __m128i pb_signed = _mm_sub_epi16(a, c), pb = _mm_abs_epi16(pb_signed);
    const __m128i pc = _mm_abs_epi16(_mm_add_epi16(pa_signed, pb_signed));
    const __m128i b_or_c = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    const __m128i not_a = _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc));
    a = _mm_and_si128(_mm_add_epi16(x, _mm_blendv_epi8(a, b_or_c, not_a)), low_byte);
    const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(out + i, &packed, kBpp);
    c = b;
  }
}

bool has_sse41() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1") != 0;
  }();
  return has;
}
#endif

void paeth_row(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t n,
               std::size_t bpp) {
  if (prev == nullptr) return sub(in, out, n, bpp);  // above and upper-left are zero
#if defined(__SSE2__)
  if (bpp == 4 && has_sse41()) return paeth_sse41<4>(in, out, prev, n);
  if (bpp == 3 && has_sse41()) return paeth_sse41<3>(in, out, prev, n);
  if (bpp == 4) return paeth_sse2<4>(in, out, prev, n);
  if (bpp == 3) return paeth_sse2<3>(in, out, prev, n);
#endif
  paeth_scalar(in, out, prev, n, bpp);
}

// How many rows from y on (up to a group, at least two) can go as one Paeth group: rows that are
// Paeth-filtered, below a plain row, each followed by one more byte the group may read when
// pixels have three bytes. Zero when there are not two such rows.
std::size_t paeth_group_at(const std::uint8_t* data, std::size_t y, std::size_t rows,
                           std::size_t row_bytes, std::size_t pixel_bytes) {
  if (y == 0 || (pixel_bytes != 3 && pixel_bytes != 4) || !paeth_row_group_available()) return 0;
  const std::size_t stride = row_bytes + 1;
  if (stride > 0x7fffffff / kPaethGroupRows) return 0;
  const std::size_t last = pixel_bytes == 3 ? rows - 1 : rows;
  std::size_t count = 0;
  while (count < kPaethGroupRows && y + count < last && data[(y + count) * stride] == kPaeth)
    ++count;
  return count >= 2 ? count : 0;
}

}  // namespace

bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes) {
  const std::uint8_t* prev = nullptr;
  for (std::size_t y = 0; y < rows; ++y) {
    if (const std::size_t count = paeth_group_at(data, y, rows, row_bytes, pixel_bytes)) {
      // Undone where they are, then moved down in order like every other row.
      std::uint8_t* first = data + y * (row_bytes + 1) + 1;
      paeth_row_group(first, row_bytes + 1, prev, row_bytes / pixel_bytes, pixel_bytes, count);
      for (std::size_t j = 0; j < count; ++j)
        std::memmove(data + (y + j) * row_bytes, first + j * (row_bytes + 1), row_bytes);
      y += count - 1;
      prev = data + y * row_bytes;
      continue;
    }
    const std::uint8_t filter = data[y * (row_bytes + 1)];
    const std::uint8_t* in = data + y * (row_bytes + 1) + 1;
    std::uint8_t* out = data + y * row_bytes;
    switch (filter) {
      case kNone:
        std::memmove(out, in, row_bytes);
        break;
      case kSub:
        sub(in, out, row_bytes, pixel_bytes);
        break;
      case kUp:
        if (prev == nullptr) {
          std::memmove(out, in, row_bytes);
        } else {
          up(in, out, prev, row_bytes);
        }
        break;
      case kAverage:
        average(in, out, prev, row_bytes, pixel_bytes);
        break;
      case kPaeth:
        paeth_row(in, out, prev, row_bytes, pixel_bytes);
        break;
      default:
        return false;
    }
    prev = out;
  }
  return true;
}

}  // namespace orvandel::imaging
