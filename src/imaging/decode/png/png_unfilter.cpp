#include "imaging/decode/png/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/decode/png/png_unfilter.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "imaging/decode/png/png_paeth_rows-inl.h"

// Rows are compacted as they are decoded: the output row starts y + 1 bytes before its input, so
// every loop reads input byte i before it writes output byte i, and never writes ahead of it.

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Where undoing runs of Paeth rows together beats undoing one row at a time: on every vector
// target measured (bench/png_rows_bench: two to four times faster from SSSE3 to AVX-512), and on
// the others too, where the rows' chains overlap just the same. None where the vector predictor
// does not hold (see undo_paeth_group).
constexpr bool kGroupsPay = HWY_TARGET != HWY_SCALAR && kPaethVectorsHold;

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

void paeth_bytes(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t n,
                 std::size_t bpp) {
  for (std::size_t i = 0; i < bpp && i < n; ++i)
    out[i] = static_cast<std::uint8_t>(in[i] + prev[i]);
  for (std::size_t i = bpp; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
  }
}

#if HWY_TARGET != HWY_SCALAR
// One pixel of 3 or 4 bytes per step, in 16-bit lanes; the left neighbour chains the steps, so
// what bounds this loop is the number of steps from one pixel to the next.
using Samples = hn::FixedTag<std::int16_t, 4>;
using SampleBytes = hn::Rebind<std::uint8_t, Samples>;
using PixelWord = hn::FixedTag<std::uint32_t, 1>;

// Pixel bytes go between memory and vector through a general register: through the stack they
// would wait for store forwarding on every pixel.
template <std::size_t kBpp>
HWY_INLINE hn::Vec<Samples> widened_pixel(const std::uint8_t* p) {
  std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
  if (kBpp == 4) v |= std::uint32_t{p[3]} << 24;
  return hn::PromoteTo(Samples(), hn::BitCast(SampleBytes(), hn::Set(PixelWord(), v)));
}

template <std::size_t kBpp>
HWY_INLINE void store_pixel(hn::Vec<Samples> v, std::uint8_t* p) {
  const std::uint32_t packed =
      hn::GetLane(hn::BitCast(PixelWord(), hn::DemoteTo(SampleBytes(), v)));
  for (std::size_t k = 0; k < kBpp; ++k) p[k] = static_cast<std::uint8_t>(packed >> (8 * k));
}

template <std::size_t kBpp>
void paeth_pixels(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
                  std::size_t n) {
  const Samples d;
  const auto low_byte = hn::Set(d, 0xff);
  auto a = hn::Zero(d), c = a;
  for (std::size_t i = 0; i + kBpp <= n; i += kBpp) {
    const auto b = widened_pixel<kBpp>(prev + i), x = widened_pixel<kBpp>(in + i);
    const auto pa_signed = hn::Sub(b, c), pa = hn::Abs(pa_signed);
    const auto pb_signed = hn::Sub(a, c), pb = hn::Abs(pb_signed);
    const auto pc = hn::Abs(hn::Add(pa_signed, pb_signed));
    const auto b_or_c = hn::IfThenElse(hn::Gt(pb, pc), c, b);
    const auto not_a = hn::Gt(pa, hn::Min(pb, pc));
    a = hn::And(hn::Add(x, hn::IfThenElse(not_a, b_or_c, a)), low_byte);
    store_pixel<kBpp>(a, out + i);
    c = b;
  }
}
#endif

void paeth_row(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev, std::size_t n,
               std::size_t bpp) {
  if (prev == nullptr) return sub(in, out, n, bpp);  // above and upper-left are zero
#if HWY_TARGET != HWY_SCALAR
  if (bpp == 4) return paeth_pixels<4>(in, out, prev, n);
  if (bpp == 3) return paeth_pixels<3>(in, out, prev, n);
#endif
  paeth_bytes(in, out, prev, n, bpp);
}

// Undoes the run of Paeth rows from y on (up to a group, at least two) as one group: rows that
// are Paeth-filtered, below a plain row, each followed by one more byte the group may read when
// pixels have three bytes. Returns how many rows it took: none when there are not two such rows.
std::size_t undo_paeth_group(std::uint8_t* data, std::size_t y, std::size_t rows,
                             std::size_t row_bytes, std::size_t pixel_bytes,
                             const std::uint8_t* prev) {
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_SVE_256
  // A vector of one lane holds no group; nor does SVE_256, where the vector predictor does not
  // hold (kPaethVectorsHold).
  (void)data, (void)y, (void)rows, (void)row_bytes, (void)pixel_bytes, (void)prev;
  return 0;
#else
  if (y == 0 || (pixel_bytes != 3 && pixel_bytes != 4)) return 0;
  const std::size_t stride = row_bytes + 1;
  if (stride > 0x7fffffff / kPaethGroupMaxRows) return 0;
  const std::size_t last = pixel_bytes == 3 ? rows - 1 : rows;
  const std::size_t most = paeth_rows::group_rows();
  std::size_t count = 0;
  while (count < most && y + count < last && data[(y + count) * stride] == kPaeth) ++count;
  if (count < 2) return 0;
  // Undone where they are, then moved down in order like every other row.
  std::uint8_t* first = data + y * stride + 1;
  paeth_rows::undo_group(first, stride, prev, row_bytes / pixel_bytes, pixel_bytes, count);
  for (std::size_t j = 0; j < count; ++j)
    std::memmove(data + (y + j) * row_bytes, first + j * stride, row_bytes);
  return count;
#endif
}

bool unfilter_rows(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                   std::size_t pixel_bytes, bool group_paeth_rows) {
  const std::uint8_t* prev = nullptr;
  for (std::size_t y = 0; y < rows; ++y) {
    if (group_paeth_rows) {
      if (const std::size_t count = undo_paeth_group(data, y, rows, row_bytes, pixel_bytes, prev)) {
        y += count - 1;
        prev = data + y * row_bytes;
        continue;
      }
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

bool groups_pay() { return kGroupsPay; }

std::int64_t running_target() { return HWY_TARGET; }

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(unfilter_rows);
HWY_EXPORT(groups_pay);
HWY_EXPORT(running_target);

bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes) {
  return unfilter_rows_in_place(data, rows, row_bytes, pixel_bytes, paeth_rows_grouped());
}

bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes, bool group_paeth_rows) {
  return HWY_DYNAMIC_DISPATCH(unfilter_rows)(data, rows, row_bytes, pixel_bytes, group_paeth_rows);
}

bool paeth_rows_grouped() { return HWY_DYNAMIC_DISPATCH(groups_pay)(); }

std::int64_t png_unfilter_target() { return HWY_DYNAMIC_DISPATCH(running_target)(); }

}  // namespace orvandel::imaging
#endif
