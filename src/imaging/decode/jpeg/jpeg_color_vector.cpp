// The colour kernels in vectors, written once for every target: a step's even and odd pixels in
// 16-bit lanes of two vectors, so that the two output samples of a subsampled chroma sample lie
// in the same lane of each, and the bytes come back together by a shift. Every product is formed
// exactly as the portable kernels form it, so the bytes are the same.
#include <algorithm>
#include <cstring>

#include "imaging/decode/jpeg/jpeg_color.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/decode/jpeg/jpeg_color_vector.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace {

// Without vector instructions (SCALAR, or EMU128, which emulates them lane by lane) the portable
// code runs; libjpeg keeps the steps there anyway.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
namespace hn = hwy::HWY_NAMESPACE;

// On x86 a whole vector; elsewhere one 128-bit block, the only size for which the order of
// ReorderDemote2To is known beyond x86.
#if HWY_ARCH_X86
using D16 = hn::ScalableTag<std::int16_t>;
#else
using D16 = hn::FixedTag<std::int16_t, 8>;
#endif
using D32 = hn::Repartition<std::int32_t, D16>;
using DU16 = hn::RebindToUnsigned<D16>;
using D8 = hn::Repartition<std::uint8_t, D16>;  // a step's bytes
using DH8 = hn::Rebind<std::uint8_t, D16>;      // one byte per lane of D16
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;
using V8 = hn::Vec<D8>;

constexpr std::size_t kStep = hn::MaxLanes(D8());  // pixels per step
// A subsampled step reads the chroma samples from one before its first to one past its last.
constexpr std::size_t kChromaSpan = kStep / 2 + 2;

// A step's even and odd samples, one to a 16-bit lane.
HWY_INLINE V16 Even(V8 bytes) {
  const DU16 du;
  return hn::BitCast(D16(), hn::And(hn::BitCast(du, bytes), hn::Set(du, 0x00FF)));
}
HWY_INLINE V16 Odd(V8 bytes) {
  return hn::BitCast(D16(), hn::ShiftRight<8>(hn::BitCast(DU16(), bytes)));
}

// Even and odd samples clamped to bytes, and back in their order.
HWY_INLINE V8 Packed(V16 even, V16 odd) {
  const D16 d;
  const V16 low = hn::Zero(d), high = hn::Set(d, 255);
  const V16 clamped_even = hn::Min(hn::Max(even, low), high);
  const V16 clamped_odd = hn::Min(hn::Max(odd, low), high);
  return hn::BitCast(D8(), hn::Or(clamped_even, hn::ShiftLeft<8>(clamped_odd)));
}

// Each 128-bit block's 32-bit results from a's then b's, saturated to 16 bits.
HWY_INLINE V16 PackBlocks(V32 a, V32 b) {
#if (HWY_TARGET & (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)) != 0
  const hn::Half<D16> dh;
  return hn::Combine(D16(), hn::DemoteTo(dh, b), hn::DemoteTo(dh, a));
#else
  return hn::ReorderDemote2To(D16(), a, b);
#endif
}

// libjpeg's red term of chroma x (16 fractional bits, rounded): x + (26345x + 2^15) >> 16. The
// 16-bit product's high half, plus one where its low half reaches 2^15.
HWY_INLINE V16 RedTerm(V16 cr) {
  const V16 factor = hn::Set(D16(), 26345);
  const V16 high = hn::MulHigh(cr, factor);
  const V16 low_sign = hn::ShiftRight<15>(hn::Mul(cr, factor));
  return hn::Add(cr, hn::Sub(high, low_sign));
}

// Blue: 1.772 = 2 - 14942 / 2^16, and the rounding multiply gives (x * -7471 + 2^14) >> 15.
HWY_INLINE V16 BlueTerm(V16 cb) {
  return hn::Add(hn::Add(cb, cb), hn::MulFixedPoint15(cb, hn::Set(D16(), -7471)));
}

// Green: -0.71414 = -1 + 18734 / 2^16, so both factors fit a pair multiply into 32 bits.
HWY_INLINE V16 GreenTerm(V16 cb, V16 cr) {
  const D16 d;
  const D32 d32;
  const V16 factors =
      hn::BitCast(d, hn::Set(d32, static_cast<std::int32_t>(18734u << 16 | (-22554 & 0xFFFF))));
  const V32 half = hn::Set(d32, 1 << 15);
  auto term = [&](V16 pairs) {
    V32 odd = hn::Zero(d32);
    const V32 even = hn::ReorderWidenMulAccumulate(d32, pairs, factors, hn::Zero(d32), odd);
    return hn::ShiftRight<16>(hn::Add(hn::RearrangeToOddPlusEven(even, odd), half));
  };
  return hn::Sub(
      PackBlocks(term(hn::InterleaveLower(d, cb, cr)), term(hn::InterleaveUpper(d, cb, cr))), cr);
}

// A step: luma, and chroma minus 128 of its even and odd pixels.
HWY_INLINE void Convert(V8 y, V16 cb_even, V16 cb_odd, V16 cr_even, V16 cr_odd, std::uint8_t* rgb) {
  const V16 y_even = Even(y), y_odd = Odd(y);
  const V8 red = Packed(hn::Add(y_even, RedTerm(cr_even)), hn::Add(y_odd, RedTerm(cr_odd)));
  const V8 green = Packed(hn::Add(y_even, GreenTerm(cb_even, cr_even)),
                          hn::Add(y_odd, GreenTerm(cb_odd, cr_odd)));
  const V8 blue = Packed(hn::Add(y_even, BlueTerm(cb_even)), hn::Add(y_odd, BlueTerm(cb_odd)));
  hn::StoreInterleaved3(red, green, blue, D8(), rgb);
}

// The pointers of a step: chroma from one sample before the step's first (for the subsampled
// layouts), luma at its first.
struct Step {
  const std::uint8_t* y;
  const std::uint8_t* cb;
  const std::uint8_t* cr;
  const std::uint8_t* cb_far;
  const std::uint8_t* cr_far;
};

struct H1v1 {
  static constexpr std::size_t kChromaBefore = 0;
  static constexpr std::size_t kChromaSamples = kStep;
  static constexpr bool kFar = false;
  HWY_INLINE static void Run(const Step& s, std::uint8_t* rgb) {
    const D8 d8;
    const V16 centre = hn::Set(D16(), 128);
    const V8 cb = hn::LoadU(d8, s.cb), cr = hn::LoadU(d8, s.cr);
    Convert(hn::LoadU(d8, s.y), hn::Sub(Even(cb), centre), hn::Sub(Odd(cb), centre),
            hn::Sub(Even(cr), centre), hn::Sub(Odd(cr), centre), rgb);
  }
};

// Chroma samples from `at` on, one per lane.
HWY_INLINE V16 Samples(const std::uint8_t* at) {
  return hn::PromoteTo(D16(), hn::LoadU(DH8(), at));
}

// The upsampled chroma of a step's even and odd pixels from the chroma samples (or their vertical
// sums) one before, at and one after each of its chroma positions: even output samples take 3/4
// of theirs and 1/4 of the one before, odd ones 1/4 of the one after, rounded as libjpeg rounds
// them, and 128 taken off, scaled alike, before one arithmetic shift.
template <int kEvenBias, int kOddBias, int kShift>
HWY_INLINE void Upsampled(V16 before, V16 at, V16 after, V16& even, V16& odd) {
  const D16 d;
  constexpr int kCentre = 128 << kShift;
  const V16 three = hn::Mul(at, hn::Set(d, 3));
  even = hn::ShiftRight<kShift>(hn::Add(hn::Add(three, before), hn::Set(d, kEvenBias - kCentre)));
  odd = hn::ShiftRight<kShift>(hn::Add(hn::Add(three, after), hn::Set(d, kOddBias - kCentre)));
}

// 3/4 of the sample and 1/4 of its neighbour.
struct H2v1 {
  static constexpr std::size_t kChromaBefore = 1;
  static constexpr std::size_t kChromaSamples = kChromaSpan;
  static constexpr bool kFar = false;
  HWY_INLINE static void Run(const Step& s, std::uint8_t* rgb) {
    V16 cb_even, cb_odd, cr_even, cr_odd;
    Upsampled<1, 2, 2>(Samples(s.cb), Samples(s.cb + 1), Samples(s.cb + 2), cb_even, cb_odd);
    Upsampled<1, 2, 2>(Samples(s.cr), Samples(s.cr + 1), Samples(s.cr + 2), cr_even, cr_odd);
    Convert(hn::LoadU(D8(), s.y), cb_even, cb_odd, cr_even, cr_odd, rgb);
  }
};

// The same of 3/4 of the nearest chroma row and 1/4 of the next nearest.
struct H2v2 {
  static constexpr std::size_t kChromaBefore = 1;
  static constexpr std::size_t kChromaSamples = kChromaSpan;
  static constexpr bool kFar = true;
  HWY_INLINE static V16 Vertical(const std::uint8_t* near, const std::uint8_t* far) {
    return hn::Add(hn::Mul(Samples(near), hn::Set(D16(), 3)), Samples(far));
  }
  HWY_INLINE static void Run(const Step& s, std::uint8_t* rgb) {
    V16 cb_even, cb_odd, cr_even, cr_odd;
    Upsampled<8, 7, 4>(Vertical(s.cb, s.cb_far), Vertical(s.cb + 1, s.cb_far + 1),
                       Vertical(s.cb + 2, s.cb_far + 2), cb_even, cb_odd);
    Upsampled<8, 7, 4>(Vertical(s.cr, s.cr_far), Vertical(s.cr + 1, s.cr_far + 1),
                       Vertical(s.cr + 2, s.cr_far + 2), cr_even, cr_odd);
    Convert(hn::LoadU(D8(), s.y), cb_even, cb_odd, cr_even, cr_odd, rgb);
  }
};

// out[j] = row[clamp(first + j, 0, size - 1)] for j < count: a step's samples at the row's ends,
// where libjpeg repeats the edge sample.
void Gather(const std::uint8_t* row, std::ptrdiff_t first, std::size_t size, std::size_t count,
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
void ConvertRow(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  const std::size_t chroma_width = Sampling::kChromaSamples == kStep ? width : (width + 1) / 2;
  const std::size_t per_step = Sampling::kChromaSamples == kStep ? kStep : kStep / 2;
  for (std::size_t x = 0; x < width; x += kStep) {
    const std::size_t chroma_at = x / kStep * per_step;
    const auto first = static_cast<std::ptrdiff_t>(chroma_at) -
                       static_cast<std::ptrdiff_t>(Sampling::kChromaBefore);
    const bool inside =
        first >= 0 && x + kStep <= width &&
        chroma_at + Sampling::kChromaSamples - Sampling::kChromaBefore <= chroma_width;
    if (inside) {
      Sampling::Run(Step{rows.y + x, rows.cb + first, rows.cr + first,
                         Sampling::kFar ? rows.cb_far + first : nullptr,
                         Sampling::kFar ? rows.cr_far + first : nullptr},
                    rgb + 3 * x);
      continue;
    }
    // At an end of the row the step works on copies, its edge samples repeated as libjpeg
    // repeats them, and only the pixels inside the row are kept.
    HWY_ALIGN std::uint8_t y[kStep], cb[kStep], cr[kStep], cb_far[kStep], cr_far[kStep];
    HWY_ALIGN std::uint8_t out[3 * kStep];
    const std::size_t count = std::min(kStep, width - x);
    Gather(rows.y, static_cast<std::ptrdiff_t>(x), width, kStep, y);
    Gather(rows.cb, first, chroma_width, Sampling::kChromaSamples, cb);
    Gather(rows.cr, first, chroma_width, Sampling::kChromaSamples, cr);
    if constexpr (Sampling::kFar) {
      Gather(rows.cb_far, first, chroma_width, Sampling::kChromaSamples, cb_far);
      Gather(rows.cr_far, first, chroma_width, Sampling::kChromaSamples, cr_far);
    }
    Sampling::Run(Step{y, cb, cr, cb_far, cr_far}, out);
    std::memcpy(rgb + 3 * x, out, 3 * count);
  }
}

}  // namespace

void H1v1Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  ConvertRow<H1v1>(rows, width, rgb);
}
void H2v1Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  ConvertRow<H2v1>(rows, width, rgb);
}
void H2v2Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  ConvertRow<H2v2>(rows, width, rgb);
}
#else
}  // namespace

// No vector instructions: the portable kernels.
void H1v1Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  portable_jpeg_color_kernels().h1v1(rows, width, rgb);
}
void H2v1Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  portable_jpeg_color_kernels().h2v1(rows, width, rgb);
}
void H2v2Row(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  portable_jpeg_color_kernels().h2v2(rows, width, rgb);
}
#endif
std::int64_t ColorTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(H1v1Row);
HWY_EXPORT(H2v1Row);
HWY_EXPORT(H2v2Row);
HWY_EXPORT(ColorTarget);

namespace {

void h1v1(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  HWY_DYNAMIC_DISPATCH(H1v1Row)(rows, width, rgb);
}
void h2v1(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  HWY_DYNAMIC_DISPATCH(H2v1Row)(rows, width, rgb);
}
void h2v2(const YccRows& rows, std::size_t width, std::uint8_t* rgb) {
  HWY_DYNAMIC_DISPATCH(H2v2Row)(rows, width, rgb);
}

constexpr JpegColorKernels kVector{h1v1, h2v1, h2v2};

}  // namespace

const JpegColorKernels& best_jpeg_color_kernels() { return kVector; }

std::int64_t jpeg_color_target() { return HWY_DYNAMIC_DISPATCH(ColorTarget)(); }

bool own_color_step_pays() {
  // Measured with bench/jpeg_decode_bench.cpp after libjpeg's scan decoding: faster with
  // AVX-512, and with SSE4 and SSSE3 than libjpeg's SSE2 code, which is what such a processor
  // runs; with AVX2 no faster than libjpeg's AVX2 code, which keeps the step there. NEON and SVE
  // are taken as SSE4 is: 128-bit blocks against libjpeg's 128-bit NEON code.
  constexpr std::int64_t kFaster = HWY_AVX3_DL | HWY_AVX3 | HWY_SSE4 | HWY_SSSE3 | HWY_NEON |
                                   HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128;
  return (jpeg_color_target() & kFaster) != 0;
}

}  // namespace orvandel::imaging
#endif
