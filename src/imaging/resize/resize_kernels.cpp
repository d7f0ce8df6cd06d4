// The resampler's loops for every Highway target. Their floats must not depend on the target, so
// the order of every sum is fixed (see resize_kernels.h), multiply-adds are fused everywhere (this
// file is compiled without contraction, so the compiler neither fuses nor splits behind our
// back), and no loop lets the vector width decide which partial sums a tap goes into.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/resize/resize_kernels.cpp"
#include "imaging/resize/resize_kernels.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

// Targets whose vectors can be kept in arrays and hold at least one pixel of four floats take the
// vector forms of the horizontal pass and the spread. On the others (one lane only, or sizeless
// vectors) those are plain code, in the same order; the vertical pass is vector code everywhere.
#undef ORVANDEL_PIXEL_VECTORS
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_SVE || HWY_TARGET == HWY_SVE2 || \
    HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128 || HWY_TARGET == HWY_RVV
#define ORVANDEL_PIXEL_VECTORS 0
#else
#define ORVANDEL_PIXEL_VECTORS 1
#endif
// Passes over groups of rows pay with sixteen floats per vector: with fewer, their sums do not fit
// the registers and they are slower than one pass after the other.
#undef ORVANDEL_GROUPS
#if ORVANDEL_PIXEL_VECTORS && HWY_MAX_BYTES == 64
#define ORVANDEL_GROUPS 1
#else
#define ORVANDEL_GROUPS 0
#endif

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// At most sixteen floats: the horizontal pass's shape is worked out for 4, 8 and 16 lanes.
using DF = hn::CappedTag<float, 16>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;

// mul * x + add rounded once. Targets without the instruction get it lane by lane from the C
// library, which rounds once too; Highway's MulAdd would round the product first.
template <class V>
HWY_INLINE V mul_add(V mul, V x, V add) {
#if HWY_NATIVE_FMA
  return hn::MulAdd(mul, x, add);
#else
  const hn::DFromV<V> d;
  HWY_ALIGN float m[hn::MaxLanes(d)], v[hn::MaxLanes(d)], a[hn::MaxLanes(d)];
  hn::Store(mul, d, m);
  hn::Store(x, d, v);
  hn::Store(add, d, a);
  for (std::size_t i = 0; i < hn::Lanes(d); ++i) a[i] = std::fma(m[i], v[i], a[i]);
  return hn::Load(d, a);
#endif
}

template <class T>
HWY_INLINE VF load_floats(const T* p) {
  const DF d;
  if constexpr (std::is_same_v<T, float>) {
    return hn::LoadU(d, p);
  } else {
    const hn::Rebind<T, DF> dt;
    return hn::ConvertTo(d, hn::PromoteTo(DI(), hn::LoadU(dt, p)));
  }
}

// Four sums per sample block stay in registers across all taps: each output sample is stored
// once and each source sample is read once per tap. The last samples are summed one by one.
template <class T>
void vertical(const T* rows, std::size_t stride, const float* w, std::uint32_t n, std::size_t count,
              float* out) {
  const DF d;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + 4 * lanes <= count; i += 4 * lanes) {
    VF a0 = hn::Zero(d), a1 = a0, a2 = a0, a3 = a0;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) {
      const VF wk = hn::Set(d, w[k]);
      a0 = mul_add(wk, load_floats(p), a0);
      a1 = mul_add(wk, load_floats(p + lanes), a1);
      a2 = mul_add(wk, load_floats(p + 2 * lanes), a2);
      a3 = mul_add(wk, load_floats(p + 3 * lanes), a3);
    }
    hn::StoreU(a0, d, out + i);
    hn::StoreU(a1, d, out + i + lanes);
    hn::StoreU(a2, d, out + i + 2 * lanes);
    hn::StoreU(a3, d, out + i + 3 * lanes);
  }
  for (; i + lanes <= count; i += lanes) {
    VF a = hn::Zero(d);
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = mul_add(hn::Set(d, w[k]), load_floats(p), a);
    hn::StoreU(a, d, out + i);
  }
  for (; i < count; ++i) {
    float a = 0.0f;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride)
      a = std::fma(w[k], static_cast<float>(*p), a);
    out[i] = a;
  }
}

// The stride of taps every window of `bank` runs over for integer results, or 0 where each runs
// over its own count.
template <class T>
std::uint32_t uniform_taps(const FilterBank& bank) {
  if (std::is_same_v<T, float> || bank.taps < 4 || bank.taps > 32 || bank.taps % 4 != 0) return 0;
  return bank.taps;
}

#if ORVANDEL_PIXEL_VECTORS

constexpr std::size_t kLanes = hn::MaxLanes(DF());
static_assert(kLanes == 4 || kLanes == 8 || kLanes == 16);
// Taps per vector: a vector holds tap k of a pixel in lanes 4 b to 4 b + 3 for the block b of k's
// place. The eight partial sums of a pixel take kSlots vectors, slot j holding P(j kTaps) to
// P(j kTaps + kTaps - 1), and one vector of sums holds kTaps pixels.
constexpr unsigned kTaps = kLanes / 4;
constexpr unsigned kSlots = 8 / kTaps;

// Weights of the slot-j taps of the eight from w on, each over its pixel's four lanes.
HWY_INLINE VF slot_weights(const float* w, unsigned j) {
  const DF d;
  if constexpr (kTaps == 1) {
    return hn::Set(d, w[j]);
  } else {
    // Block b takes weight j kTaps + b of the eight: from the four starting at its multiple of
    // four, which fill every 128-bit block, by a byte shuffle within the blocks (one across the
    // vector costs more).
    const hn::Repartition<std::uint8_t, DF> d8;
    alignas(64) static constexpr auto kBytes = [] {
      std::array<std::array<std::uint8_t, 4 * kLanes>, 2> bytes{};
      for (unsigned offset = 0; offset < 2; ++offset)
        for (unsigned i = 0; i < 4 * kLanes; ++i)
          bytes[offset][i] = static_cast<std::uint8_t>(4 * (2 * offset + i / 16) + i % 4);
      return bytes;
    }();
    const unsigned first = j * kTaps;
    return hn::BitCast(d,
                       hn::TableLookupBytes(hn::BitCast(d8, hn::LoadDup128(d, w + (first & ~3u))),
                                            hn::Load(d8, kBytes[(first & 3u) / 2].data())));
  }
}

// One pixel's partial sums in each of R rows, whose windows start at float `from`: `whole` taps,
// a multiple of four, with the weights spread once for all rows.
template <unsigned Taps, unsigned R>
HWY_INLINE void partial_sums(const float* const (&rows)[R], std::size_t from, const float* w,
                             std::uint32_t whole, VF (&slots)[R][kSlots]) {
  const DF d;
  const std::uint32_t taps = Taps != 0 ? Taps : whole;
  for (unsigned r = 0; r < R; ++r)
    for (unsigned j = 0; j < kSlots; ++j) slots[r][j] = hn::Zero(d);
  std::uint32_t k = 0;
  for (; k + 8 <= taps; k += 8) {
    for (unsigned j = 0; j < kSlots; ++j) {
      const VF wj = slot_weights(w + k, j);
      for (unsigned r = 0; r < R; ++r)
        slots[r][j] = mul_add(hn::LoadU(d, rows[r] + from + 4 * k + j * kLanes), wj, slots[r][j]);
    }
  }
  if (k < taps) {  // four taps more, into P0 to P3
    for (unsigned j = 0; j < kSlots / 2; ++j) {
      const VF wj = slot_weights(w + k, j);
      for (unsigned r = 0; r < R; ++r)
        slots[r][j] = mul_add(hn::LoadU(d, rows[r] + from + 4 * k + j * kLanes), wj, slots[r][j]);
    }
  }
}

// R rows filtered with one bank.
template <unsigned R>
struct Rows {
  const float* rows[R];
  const std::uint32_t* first;
  const std::uint32_t* count;
  const float* weights;
  std::uint32_t stride;   // of the weights
  std::uint32_t uniform;  // taps of every window, or 0 for their own counts
};

template <unsigned Taps, unsigned R>
HWY_INLINE void pixel_partials(const Rows<R>& at, std::uint32_t x, bool used,
                               VF (&slots)[R][kSlots]) {
  if (!used) {
    for (unsigned r = 0; r < R; ++r)
      for (unsigned j = 0; j < kSlots; ++j) slots[r][j] = hn::Zero(DF());
    return;
  }
  const std::uint32_t n = Taps != 0 ? Taps : at.uniform != 0 ? at.uniform : at.count[x];
  partial_sums<Taps, R>(at.rows, std::size_t{at.first[x]} * 4,
                        at.weights + std::size_t{x} * (Taps != 0 ? Taps : at.stride), n & ~3u,
                        slots);
}

// Pixels i and i + Apart's partial sums, [(P0 + P2) + (P4 + P6), (P1 + P3) + (P5 + P7)] of each
// in one vector, where a vector holds four or eight taps of a pixel.
template <unsigned Taps, unsigned R, unsigned Apart>
HWY_INLINE void pixel_pair(const Rows<R>& at, std::uint32_t x, std::uint32_t pixels, unsigned i,
                           VF (&halves)[R]) {
  const DF d;
  VF a[R][kSlots], b[R][kSlots];
  pixel_partials<Taps, R>(at, x + i, i < pixels, a);
  pixel_partials<Taps, R>(at, x + i + Apart, i + Apart < pixels, b);
  for (unsigned r = 0; r < R; ++r) {
    if constexpr (kTaps == 2) {
      // Slots (P0, P1), (P2, P3), (P4, P5), (P6, P7): their sum holds (P0 + P2) + (P4 + P6) in
      // the lower half and (P1 + P3) + (P5 + P7) in the upper.
      const VF sa = hn::Add(hn::Add(a[r][0], a[r][1]), hn::Add(a[r][2], a[r][3]));
      const VF sb = hn::Add(hn::Add(b[r][0], b[r][1]), hn::Add(b[r][2], b[r][3]));
      halves[r] = hn::Add(hn::ConcatLowerLower(d, sb, sa), hn::ConcatUpperUpper(d, sb, sa));
    } else {
      // Slots (P0, P1, P2, P3) and (P4, P5, P6, P7).
      const VF low = hn::Add(hn::ConcatLowerLower(d, b[r][0], a[r][0]),
                             hn::ConcatUpperUpper(d, b[r][0], a[r][0]));
      const VF high = hn::Add(hn::ConcatLowerLower(d, b[r][1], a[r][1]),
                              hn::ConcatUpperUpper(d, b[r][1], a[r][1]));
      halves[r] = hn::Add(low, high);
    }
  }
}

// Pixels x to x + kTaps - 1's sums in each row, pixel i in lanes 4 i to 4 i + 3, before the taps
// past the last multiple of four; only the first `pixels` are read.
template <unsigned Taps, unsigned R>
HWY_INLINE void pixel_block(const Rows<R>& at, std::uint32_t x, std::uint32_t pixels,
                            VF (&sums)[R]) {
  if constexpr (kTaps == 1) {
    VF s[R][kSlots];
    pixel_partials<Taps, R>(at, x, true, s);
    for (unsigned r = 0; r < R; ++r) {
      sums[r] = hn::Add(hn::Add(hn::Add(s[r][0], s[r][2]), hn::Add(s[r][4], s[r][6])),
                        hn::Add(hn::Add(s[r][1], s[r][3]), hn::Add(s[r][5], s[r][7])));
    }
  } else if constexpr (kTaps == 2) {
    // The two pixels' halves, added.
    pixel_pair<Taps, R, 1>(at, x, pixels, 0, sums);
  } else {
    // Pixels x and x + 2, then x + 1 and x + 3, each pair in one vector; blocks from the two then
    // add the pixels' halves in pixel order. Two pixels at a time keep all sums of four rows in
    // registers.
    VF even[R], odd[R];
    pixel_pair<Taps, R, 2>(at, x, pixels, 0, even);
    pixel_pair<Taps, R, 2>(at, x, pixels, 1, odd);
    for (unsigned r = 0; r < R; ++r) {
      const VF first = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(odd[r]), even[r]);
      const VF second = hn::OddEvenBlocks(odd[r], hn::SwapAdjacentBlocks(even[r]));
      sums[r] = hn::Add(first, second);
    }
  }
}

// Adds the taps past each window's last multiple of four, one after the other, to the block's
// sums. Only windows that run over their own counts have them.
template <unsigned R>
HWY_INLINE void add_remaining_taps(const Rows<R>& at, std::uint32_t x, std::uint32_t pixels,
                                   VF (&sums)[R]) {
  const DF d;
  const hn::CappedTag<float, 4> d4;
  for (std::uint32_t i = 0; i < pixels; ++i) {
    const std::uint32_t n = at.count[x + i];
    if (n % 4 == 0) continue;
    const float* w = at.weights + std::size_t{x + i} * at.stride;
    for (unsigned r = 0; r < R; ++r) {
      HWY_ALIGN float lanes[kLanes];
      hn::Store(sums[r], d, lanes);
      auto s = hn::Load(d4, lanes + 4 * i);
      const float* p = at.rows[r] + std::size_t{at.first[x + i]} * 4;
      for (std::uint32_t k = n & ~3u; k < n; ++k) {
        s = mul_add(hn::LoadU(d4, p + 4 * k), hn::Set(d4, w[k]), s);
      }
      hn::Store(s, d4, lanes + 4 * i);
      sums[r] = hn::Load(d, lanes);
    }
  }
}

// Lane i of a block's first C * kTaps results: channel i % C of its pixel i / C.
template <unsigned C, class Index>
constexpr std::array<Index, kLanes> kept_lanes() {
  std::array<Index, kLanes> index{};
  for (unsigned i = 0; i < C * kTaps; ++i) index[i] = static_cast<Index>(i / C * 4 + i % C);
  return index;
}

// Rounds and clamps a block's sums to T and stores kLanes values, the first C * kTaps of them the
// pixels' channels.
template <class T, unsigned C>
HWY_INLINE void store_block(VF sums, T* out) {
  const DF d;
  const hn::RebindToUnsigned<DF> du;
  alignas(64) static constexpr auto kKept = kept_lanes<C, std::int32_t>();
  if constexpr (std::is_same_v<T, float>) {
    if constexpr (C != 4) sums = hn::TableLookupLanes(sums, hn::SetTableIndices(d, kKept.data()));
    hn::StoreU(sums, d, out);
  } else {
    // Truncated after the clamp, the whole number is exact in float; 2^23 added to it puts it in
    // the low bits of the float's pattern. A conversion to integers would check for overflow that
    // cannot happen.
    constexpr float top = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;
    const VF v = hn::Min(hn::Max(hn::Add(sums, hn::Set(d, 0.5f)), hn::Zero(d)), hn::Set(d, top));
    const VF magic = hn::Set(d, 8388608.0f);
    auto whole = hn::Xor(hn::BitCast(du, hn::Add(hn::Floor(v), magic)), hn::BitCast(du, magic));
    const hn::Rebind<T, decltype(du)> dt;
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      // Bytes in lane order, then the kept ones to the front: a shuffle of one 128-bit block.
      auto bytes = hn::U8FromU32(whole);
      if constexpr (C != 4) {
        alignas(16) static constexpr auto kKeptBytes = kept_lanes<C, std::uint8_t>();
        bytes = hn::TableLookupBytes(bytes, hn::Load(dt, kKeptBytes.data()));
      }
      hn::StoreU(bytes, dt, out);
    } else {
      if constexpr (C != 4)
        whole = hn::TableLookupLanes(whole, hn::SetTableIndices(du, kKept.data()));
      hn::StoreU(hn::TruncateTo(dt, whole), dt, out);
    }
  }
}

template <class T, unsigned C, unsigned Taps, unsigned R>
void horizontal_rows(const float* const (&rows)[R], const FilterBank& bank, std::uint32_t uniform,
                     T* const (&outs)[R]) {
  // Local copies: stores through `out` could otherwise alias the bank's pointers for the compiler.
  Rows<R> at{{}, bank.first.data(), bank.count.data(), bank.weights.data(), bank.taps, uniform};
  T* out[R];
  for (unsigned r = 0; r < R; ++r) {
    at.rows[r] = rows[r];
    out[r] = outs[r];
  }
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  const bool own_counts = Taps == 0 && uniform == 0;
  VF sums[R];
  std::uint32_t x = 0;
  // A block stores kLanes values, past its pixels' as long as they stay within the row.
  for (; x + kTaps <= width && std::size_t{x} * C + kLanes <= std::size_t{width} * C; x += kTaps) {
    pixel_block<Taps, R>(at, x, kTaps, sums);
    if (own_counts) add_remaining_taps<R>(at, x, kTaps, sums);
    for (unsigned r = 0; r < R; ++r) store_block<T, C>(sums[r], out[r] + std::size_t{x} * C);
  }
  for (; x < width; x += kTaps) {
    const std::uint32_t pixels = std::min<std::uint32_t>(kTaps, width - x);
    pixel_block<Taps, R>(at, x, pixels, sums);
    if (own_counts) add_remaining_taps<R>(at, x, pixels, sums);
    for (unsigned r = 0; r < R; ++r) {
      T block[kLanes];
      store_block<T, C>(sums[r], block);
      std::memcpy(out[r] + std::size_t{x} * C, block, std::size_t{pixels} * C * sizeof(T));
    }
  }
}

// Integer results get a loop of fixed length for the common strides (shrinking by up to about
// five) where multiply-adds are single instructions; others run over a length known at run time,
// which gives the same floats. So do builds with AddressSanitizer, where the checks on every
// access of every fixed length made this file's build take over twenty minutes instead of five.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFixedLengths = false;
#else
constexpr bool kFixedLengths = HWY_NATIVE_FMA;
#endif

template <class T, unsigned C, unsigned R>
void horizontal_for_taps(const float* const (&rows)[R], const FilterBank& bank,
                         T* const (&outs)[R]) {
  const std::uint32_t uniform = uniform_taps<T>(bank);
  if constexpr (!std::is_same_v<T, float> && kFixedLengths) {
    switch (uniform) {
      case 4:
        return horizontal_rows<T, C, 4, R>(rows, bank, uniform, outs);
      case 8:
        return horizontal_rows<T, C, 8, R>(rows, bank, uniform, outs);
      case 12:
        return horizontal_rows<T, C, 12, R>(rows, bank, uniform, outs);
      case 16:
        return horizontal_rows<T, C, 16, R>(rows, bank, uniform, outs);
      case 20:
        return horizontal_rows<T, C, 20, R>(rows, bank, uniform, outs);
      case 24:
        return horizontal_rows<T, C, 24, R>(rows, bank, uniform, outs);
      case 28:
        return horizontal_rows<T, C, 28, R>(rows, bank, uniform, outs);
      case 32:
        return horizontal_rows<T, C, 32, R>(rows, bank, uniform, outs);
      default:
        break;
    }
  }
  horizontal_rows<T, C, 0, R>(rows, bank, uniform, outs);
}

template <class T, unsigned R>
void horizontal_channels(const float* const (&rows)[R], const FilterBank& bank, unsigned channels,
                         T* const (&outs)[R]) {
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
void horizontal(const float* row, const FilterBank& bank, unsigned channels, T* out) {
  const float* const rows[1] = {row};
  T* const outs[1] = {out};
  horizontal_channels<T, 1>(rows, bank, channels, outs);
}

// kTaps pixels per vector: one load of the floats they start, one permute.
template <unsigned C>
void spread_row(const float* packed, std::size_t width, float* spread) {
  const DF d;
  alignas(64) static constexpr auto kIndex = [] {
    std::array<std::int32_t, kLanes> lanes{};
    for (unsigned i = 0; i < kLanes; ++i) lanes[i] = static_cast<std::int32_t>(i / 4 * C + i % 4);
    return lanes;
  }();
  const auto index = hn::SetTableIndices(d, kIndex.data());
  std::size_t x = 0;
  // The packed row holds four spare floats after its pixels.
  for (; x + kTaps <= width && C * x + kLanes <= C * width + 4; x += kTaps)
    hn::StoreU(hn::TableLookupLanes(hn::LoadU(d, packed + C * x), index), d, spread + 4 * x);
  for (; x < width; ++x) std::memcpy(spread + 4 * x, packed + C * x, 16);
}

#endif  // ORVANDEL_PIXEL_VECTORS

#if ORVANDEL_GROUPS

// Sums of one window for a block of three vectors (kLanes RGB pixels) to four vectors of the
// horizontal pass's pixels: lane l of pixel p takes sample 3 p + l, the block's last pixel's lane
// 3 its own blue. The samples of each output vector lie in one or two of the three.
HWY_INLINE void store_spread(const VF (&packed)[3], float* out) {
  const DF d;
  struct Part {
    std::array<std::int32_t, kLanes> lane;
    std::uint32_t from_first;  // lanes taken from the lower of its two vectors
  };
  alignas(64) static constexpr auto kParts = [] {
    std::array<Part, 4> parts{};
    for (unsigned j = 0; j < 4; ++j) {
      const unsigned lower = j == 0 ? 0 : j - 1;
      for (unsigned i = 0; i < kLanes; ++i) {
        const unsigned sample = std::min<unsigned>(3 * (j * kTaps + i / 4) + i % 4, 3 * kLanes - 1);
        parts[j].lane[i] = static_cast<std::int32_t>(sample % kLanes);
        if (sample / kLanes == lower) ++parts[j].from_first;
      }
    }
    return parts;
  }();
  for (unsigned j = 0; j < 4; ++j) {
    const unsigned lower = j == 0 ? 0 : j - 1;
    const VF low =
        hn::TableLookupLanes(packed[lower], hn::SetTableIndices(d, kParts[j].lane.data()));
    if (j == 0 || j == 3) {
      hn::StoreU(low, d, out + j * kLanes);
    } else {
      const VF high =
          hn::TableLookupLanes(packed[j], hn::SetTableIndices(d, kParts[j].lane.data()));
      hn::StoreU(hn::IfThenElse(hn::FirstN(d, kParts[j].from_first), low, high), d,
                 out + j * kLanes);
    }
  }
}

// A block of each window's output row (Spread3: three vectors, kLanes RGB pixels, stored in four
// lanes): every source row a window covers is loaded and converted once, and added to the sums of
// the windows it is in, in row order. Which windows a row is in, and its weight in each, is worked
// out once for the whole row here instead of again in every block, where the index arithmetic
// cost about as many instructions as the sums.
template <class T, bool Spread3>
void vertical_group(const T* rows, std::size_t stride, const VerticalWindows& windows,
                    std::size_t count) {
  const DF d;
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
  for (; i + V * kLanes <= count; i += V * kLanes) {
    VF sums[G][V];
    for (unsigned g = 0; g < G; ++g)
      for (unsigned j = 0; j < V; ++j) sums[g][j] = hn::Zero(d);
    for (std::uint32_t t = 0; t < to - from; ++t) {
      const T* p = rows + (from + t) * stride + i;
      VF v[V];
      for (unsigned j = 0; j < V; ++j) v[j] = load_floats(p + j * kLanes);
      const Row& row = of[t];
      for (unsigned g = 0; g < G; ++g) {
        if ((row.in >> g & 1u) == 0) continue;
        const VF wk = hn::Set(d, row.weight[g]);
        for (unsigned j = 0; j < V; ++j) sums[g][j] = mul_add(wk, v[j], sums[g][j]);
      }
    }
    for (unsigned g = 0; g < G; ++g) {
      if constexpr (Spread3) {
        store_spread(sums[g], windows.out[g] + i / 3 * 4);
      } else {
        for (unsigned j = 0; j < V; ++j) hn::StoreU(sums[g][j], d, windows.out[g] + i + j * kLanes);
      }
    }
  }
  // The rest of the row is a small share: one pass after the other.
  if (i < count) {
    for (unsigned g = 0; g < G; ++g) {
      const T* p = rows + std::size_t{windows.first[g]} * stride + i;
      if constexpr (Spread3) {
        float packed[3 * kLanes + 4] = {};
        vertical(p, stride, windows.w[g], windows.n[g], count - i, packed);
        for (std::size_t x = 0; x < (count - i) / 3; ++x)
          std::memcpy(windows.out[g] + (i / 3 + x) * 4, packed + 3 * x, 16);
      } else {
        vertical(p, stride, windows.w[g], windows.n[g], count - i, windows.out[g] + i);
      }
    }
  }
}

// Four rows share the weights' spreading, with all their sums in registers.
void horizontal_group(const float* const (&rows)[kHorizontalGroup], const FilterBank& bank,
                      unsigned channels, std::uint8_t* const (&outs)[kHorizontalGroup]) {
  horizontal_channels<std::uint8_t, kHorizontalGroup>(rows, bank, channels, outs);
}

#endif  // ORVANDEL_GROUPS

#if !ORVANDEL_PIXEL_VECTORS

template <class T>
T quantize_one(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float top = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;
    v += 0.5f;
    return static_cast<T>(v > 0.0f ? std::min(v, top) : 0.0f);
  }
}

// Pixel x's four sums of one row (see HorizontalPass), one lane at a time.
template <class T>
void pixel_sums_one_by_one(const float* row, const FilterBank& bank, std::uint32_t x,
                           std::uint32_t taps, float (&sum)[4]) {
  const float* p = row + std::size_t{bank.first[x]} * 4;
  const float* w = bank.weights.data() + std::size_t{x} * bank.taps;
  const std::uint32_t n = taps != 0 ? taps : bank.count[x];
  const std::uint32_t whole = n & ~3u;
  float partial[8][4] = {};
  for (std::uint32_t k = 0; k < whole; ++k)
    for (unsigned c = 0; c < 4; ++c)
      partial[k % 8][c] = std::fma(p[4 * k + c], w[k], partial[k % 8][c]);
  for (unsigned c = 0; c < 4; ++c) {
    const auto& s = partial;
    sum[c] =
        ((s[0][c] + s[2][c]) + (s[4][c] + s[6][c])) + ((s[1][c] + s[3][c]) + (s[5][c] + s[7][c]));
    for (std::uint32_t k = whole; k < n; ++k) sum[c] = std::fma(p[4 * k + c], w[k], sum[c]);
  }
}

template <class T>
void horizontal(const float* row, const FilterBank& bank, unsigned channels, T* out) {
  const std::uint32_t uniform = uniform_taps<T>(bank);
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  for (std::uint32_t x = 0; x < width; ++x, out += channels) {
    float sum[4];
    pixel_sums_one_by_one<T>(row, bank, x, uniform, sum);
    for (unsigned c = 0; c < channels; ++c) out[c] = quantize_one<T>(sum[c]);
  }
}

template <unsigned C>
void spread_row(const float* packed, std::size_t width, float* spread) {
  for (std::size_t x = 0; x < width; ++x) std::memcpy(spread + 4 * x, packed + C * x, 16);
}

#endif  // ORVANDEL_PIXEL_VECTORS

void spread(const float* packed, unsigned channels, std::size_t width, float* spread) {
  if (channels == 1) return spread_row<1>(packed, width, spread);
  if (channels == 2) return spread_row<2>(packed, width, spread);
  spread_row<3>(packed, width, spread);
}

}  // namespace

const ResizeKernels& resize_kernels() {
  static const ResizeKernels kernels = {
    vertical<std::uint8_t>,
    vertical<std::uint16_t>,
    vertical<float>,
    horizontal<std::uint8_t>,
    horizontal<std::uint16_t>,
    horizontal<float>,
    spread,
#if ORVANDEL_GROUPS
    vertical_group<std::uint8_t, false>,
    vertical_group<std::uint8_t, true>,
    horizontal_group,
#else
    nullptr,
    nullptr,
    nullptr,
#endif
    HWY_TARGET
  };
  return kernels;
}

}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(resize_kernels);

const ResizeKernels& best_resize_kernels() { return HWY_DYNAMIC_DISPATCH(resize_kernels)(); }

}  // namespace orvandel::imaging
#endif
