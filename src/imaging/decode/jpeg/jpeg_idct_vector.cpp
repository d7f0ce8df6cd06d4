// The inverse DCT in vectors, written once for every target: each 128-bit block of a vector holds
// one 8 x 8 block's row (or, in the second pass, the pairs of one block's columns), so a vector
// works on as many blocks as it has 128-bit blocks. Each pass is libjpeg's exact integer sums,
// formed as multiply-adds of coefficient pairs, so the samples are the portable ones.
#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/decode/jpeg/jpeg_idct.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/decode/jpeg/jpeg_idct_vector.cpp"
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

// On x86 a whole vector, one block per 128-bit block. Elsewhere one block per vector: the order
// in which ReorderDemote2To packs is only known for x86 and for a single 128-bit block.
#if HWY_ARCH_X86
using D16 = hn::ScalableTag<std::int16_t>;
#else
using D16 = hn::FixedTag<std::int16_t, 8>;
#endif
using D32 = hn::Repartition<std::int32_t, D16>;
using D64 = hn::Repartition<std::uint64_t, D16>;
using DU16 = hn::RebindToUnsigned<D16>;
using DU8 = hn::Repartition<std::uint8_t, D16>;
using V16 = hn::Vec<D16>;
using V32 = hn::Vec<D32>;

constexpr std::size_t kLanes = hn::MaxLanes(D16());
constexpr std::size_t kGroup = kLanes / 8;  // blocks per step
static_assert(kGroup == 1 || kGroup == 2 || kGroup == 4, "vectors of 1, 2 or 4 128-bit blocks");

// A block's columns in the order each row of a pass keeps them, so that its 32-bit halves hold
// the pairs the next pass multiplies together: (0, 4), (2, 6), (1, 5), (3, 7).
constexpr std::array<std::size_t, 8> kColumnOrder = {0, 4, 2, 6, 1, 5, 3, 7};

// libjpeg's factors of one pass as pairs for a multiply-add: out[x] = E[x] + O[x] and out[7 - x] =
// E[x] - O[x], E from inputs 0, 4, 2, 6 and O from 1, 5, 3, 7 (the sums of its LL&M steps,
// expanded).
HWY_INLINE V16 Pair(int first, int second) {
  return hn::BitCast(
      D16(),
      hn::Set(D32(), static_cast<std::int32_t>(static_cast<std::uint32_t>(second) << 16 |
                                               (static_cast<std::uint32_t>(first) & 0xFFFF))));
}

// a[2i] b[2i] + a[2i + 1] b[2i + 1] in 32 bits.
HWY_INLINE V32 PairProducts(V16 a, V16 b) {
  const D32 d32;
  V32 odd = hn::Zero(d32);
  const V32 even = hn::ReorderWidenMulAccumulate(d32, a, b, hn::Zero(d32), odd);
  return hn::RearrangeToOddPlusEven(even, odd);
}

// Saturated to 16 bits, each 128-bit block holding a's part of that block then b's.
HWY_INLINE V16 PackBlocks(V32 a, V32 b) {
#if (HWY_TARGET & (HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)) != 0
  // SVE's packing interleaves; narrowing each half keeps the order.
  const hn::Half<D16> dh;
  return hn::Combine(D16(), hn::DemoteTo(dh, b), hn::DemoteTo(dh, a));
#else
  return hn::ReorderDemote2To(D16(), a, b);
#endif
}

// The 32-bit sums of one pass for one half (four of the eight outputs' lanes): p04, p26, p15 and
// p37 hold the input pairs, `round` the rounding (and any offset) to start from.
HWY_INLINE void PassSums(V16 p04, V16 p26, V16 p15, V16 p37, V32 round, V32& o0, V32& o1, V32& o2,
                         V32& o3, V32& o4, V32& o5, V32& o6, V32& o7) {
  const V32 tmp0 = hn::Add(round, PairProducts(p04, Pair(8192, 8192)));
  const V32 tmp1 = hn::Add(round, PairProducts(p04, Pair(8192, -8192)));
  const V32 tmp2 = PairProducts(p26, Pair(4433, -10704));
  const V32 tmp3 = PairProducts(p26, Pair(10703, 4433));
  const V32 even0 = hn::Add(tmp0, tmp3), even1 = hn::Add(tmp1, tmp2);
  const V32 even2 = hn::Sub(tmp1, tmp2), even3 = hn::Sub(tmp0, tmp3);
  const V32 odd0 =
      hn::Add(PairProducts(p15, Pair(11363, 6437)), PairProducts(p37, Pair(9633, 2260)));
  const V32 odd1 =
      hn::Add(PairProducts(p15, Pair(9633, -11362)), PairProducts(p37, Pair(-2259, -6436)));
  const V32 odd2 =
      hn::Add(PairProducts(p15, Pair(6437, 2261)), PairProducts(p37, Pair(-11362, 9633)));
  const V32 odd3 =
      hn::Add(PairProducts(p15, Pair(2260, 9633)), PairProducts(p37, Pair(-6436, -11363)));
  o0 = hn::Add(even0, odd0);
  o7 = hn::Sub(even0, odd0);
  o1 = hn::Add(even1, odd1);
  o6 = hn::Sub(even1, odd1);
  o2 = hn::Add(even2, odd2);
  o5 = hn::Sub(even2, odd2);
  o3 = hn::Add(even3, odd3);
  o4 = hn::Sub(even3, odd3);
}

// Per call: each row's quantizers and the largest coefficient magnitude each allows (the product
// within 16 bits), once per block of a step, in the columns' order above.
struct Tables {
  HWY_ALIGN std::array<std::int16_t, 8 * kLanes> quant;
  HWY_ALIGN std::array<std::uint16_t, 8 * kLanes> limit;
};

void MakeTables(const std::uint16_t* quant, Tables& tables) {
  // One block's row in the columns' order, then the same for each further block of a step.
  for (std::size_t k = 0; k < 8; ++k) {
    std::int16_t* q_row = &tables.quant[k * kLanes];
    std::uint16_t* limit_row = &tables.limit[k * kLanes];
    for (std::size_t i = 0; i < 8; ++i) {
      const std::uint16_t q = quant[8 * k + kColumnOrder[i]];
      q_row[i] = static_cast<std::int16_t>(q);
      limit_row[i] = q == 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(32767 / q);
    }
    for (std::size_t i = 8; i < kLanes; i += 8) {
      std::copy_n(q_row, 8, q_row + i);
      std::copy_n(limit_row, 8, limit_row + i);
    }
  }
}

// Row k of each block of a step, the blocks side by side, from the step's consecutive blocks.
HWY_INLINE void LoadRows(const std::int16_t* blocks, V16& r0, V16& r1, V16& r2, V16& r3, V16& r4,
                         V16& r5, V16& r6, V16& r7) {
  const D16 d;
  if constexpr (kGroup == 1) {
    r0 = hn::LoadU(d, blocks);
    r1 = hn::LoadU(d, blocks + 8);
    r2 = hn::LoadU(d, blocks + 16);
    r3 = hn::LoadU(d, blocks + 24);
    r4 = hn::LoadU(d, blocks + 32);
    r5 = hn::LoadU(d, blocks + 40);
    r6 = hn::LoadU(d, blocks + 48);
    r7 = hn::LoadU(d, blocks + 56);
  } else if constexpr (kGroup == 2) {
    // Vector j holds rows 2j and 2j + 1 of the first block, j + 4 those of the second.
    const V16 a0 = hn::LoadU(d, blocks), a1 = hn::LoadU(d, blocks + 16);
    const V16 a2 = hn::LoadU(d, blocks + 32), a3 = hn::LoadU(d, blocks + 48);
    const V16 b0 = hn::LoadU(d, blocks + 64), b1 = hn::LoadU(d, blocks + 80);
    const V16 b2 = hn::LoadU(d, blocks + 96), b3 = hn::LoadU(d, blocks + 112);
    r0 = hn::ConcatLowerLower(d, b0, a0);
    r1 = hn::ConcatUpperUpper(d, b0, a0);
    r2 = hn::ConcatLowerLower(d, b1, a1);
    r3 = hn::ConcatUpperUpper(d, b1, a1);
    r4 = hn::ConcatLowerLower(d, b2, a2);
    r5 = hn::ConcatUpperUpper(d, b2, a2);
    r6 = hn::ConcatLowerLower(d, b3, a3);
    r7 = hn::ConcatUpperUpper(d, b3, a3);
  } else {
    // Vector 2b + h holds rows 4h to 4h + 3 of block b. Blocks 0 and 1 (and 2 and 3) first share
    // each vector's halves, rows 0 and 2 in one, 1 and 3 in the other; the halves then combine.
    auto quarter = [&](std::size_t h, V16& q0, V16& q1, V16& q2, V16& q3) {
      const V16 v0 = hn::LoadU(d, blocks + 32 * h), v1 = hn::LoadU(d, blocks + 64 + 32 * h);
      const V16 v2 = hn::LoadU(d, blocks + 128 + 32 * h), v3 = hn::LoadU(d, blocks + 192 + 32 * h);
      const V16 even01 = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(v1), v0);
      const V16 odd01 = hn::OddEvenBlocks(v1, hn::SwapAdjacentBlocks(v0));
      const V16 even23 = hn::OddEvenBlocks(hn::SwapAdjacentBlocks(v3), v2);
      const V16 odd23 = hn::OddEvenBlocks(v3, hn::SwapAdjacentBlocks(v2));
      q0 = hn::ConcatLowerLower(d, even23, even01);
      q1 = hn::ConcatLowerLower(d, odd23, odd01);
      q2 = hn::ConcatUpperUpper(d, even23, even01);
      q3 = hn::ConcatUpperUpper(d, odd23, odd01);
    };
    quarter(0, r0, r1, r2, r3);
    quarter(1, r4, r5, r6, r7);
  }
}

// The columns of each block's row in kColumnOrder; where its magnitudes pass the limits, a bit in
// `excess`; then dequantized.
HWY_INLINE V16 Dequantized(V16 row, const Tables& tables, std::size_t k, V16& excess) {
  const D16 d;
  const DU8 d8;
  static constexpr std::array<std::uint8_t, 16> kBytes = [] {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(2 * kColumnOrder[i]);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(2 * kColumnOrder[i] + 1);
    }
    return bytes;
  }();
  const V16 ordered =
      hn::BitCast(d, hn::TableLookupBytes(hn::BitCast(d8, row), hn::LoadDup128(d8, kBytes.data())));
  const DU16 du;
  const auto magnitude = hn::BitCast(du, hn::Abs(ordered));
  excess = hn::Or(
      excess, hn::BitCast(d, hn::SaturatedSub(magnitude, hn::Load(du, &tables.limit[k * kLanes]))));
  return hn::Mul(ordered, hn::Load(d, &tables.quant[k * kLanes]));
}

// Four rows of samples (with 128 added) of each block: w01 columns 0 and 1 of the rows, w23
// columns 2 and 3 and so on, each column's four rows in turn. Clamped, they become bytes; each
// block's rows then go out, those of a step's blocks side by side.
HWY_INLINE void StoreRows(V16 w01, V16 w23, V16 w45, V16 w67, std::uint8_t* out,
                          std::size_t stride) {
  const DU8 d8;
  const D64 d64;
  auto byte_pairs = [](V16 a, V16 b) {
    const D16 d;
    const V16 low = hn::Zero(d), high = hn::Set(d, 255);
    const V16 ca = hn::Min(hn::Max(a, low), high), cb = hn::Min(hn::Max(b, low), high);
    return hn::BitCast(DU8(), hn::Or(ca, hn::ShiftLeft<8>(cb)));
  };
  // Byte 2i holds lane i of the first, 2i + 1 lane i of the second: column c of row r is at 2
  // (4 c + r) for c of 0 and 1, at 2 (4 (c - 2) + r) + 1 for 2 and 3. To rows of four columns.
  static constexpr std::array<std::uint8_t, 16> kRows = [] {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t r = 0; r < 4; ++r) {
      for (std::size_t c = 0; c < 4; ++c) {
        bytes[4 * r + c] =
            static_cast<std::uint8_t>(c < 2 ? 2 * (4 * c + r) : 2 * (4 * (c - 2) + r) + 1);
      }
    }
    return bytes;
  }();
  const auto index = hn::LoadDup128(d8, kRows.data());
  const auto left = hn::TableLookupBytes(byte_pairs(w01, w23), index);
  const auto right = hn::TableLookupBytes(byte_pairs(w45, w67), index);
  const hn::Repartition<std::uint32_t, DU8> d32;
  // Per block: rows 0 and 1 (eight bytes each), and 2 and 3.
  const auto rows01 =
      hn::BitCast(d64, hn::InterleaveLower(d32, hn::BitCast(d32, left), hn::BitCast(d32, right)));
  const auto rows23 =
      hn::BitCast(d64, hn::InterleaveUpper(d32, hn::BitCast(d32, left), hn::BitCast(d32, right)));
  // Row r of a step's blocks side by side: the even 64-bit lanes of rows01 and rows23 (all of
  // them, one block to a vector) hold rows 0 and 2, the odd ones rows 1 and 3.
  const hn::Half<DU8> dh;
  if constexpr (kGroup == 1) {
    hn::StoreU(hn::LowerHalf(dh, hn::BitCast(d8, rows01)), dh, out);
    hn::StoreU(hn::UpperHalf(dh, hn::BitCast(d8, rows01)), dh, out + stride);
    hn::StoreU(hn::LowerHalf(dh, hn::BitCast(d8, rows23)), dh, out + 2 * stride);
    hn::StoreU(hn::UpperHalf(dh, hn::BitCast(d8, rows23)), dh, out + 3 * stride);
  } else {
    const auto rows02 = hn::BitCast(d8, hn::ConcatEven(d64, rows23, rows01));
    const auto rows13 = hn::BitCast(d8, hn::ConcatOdd(d64, rows23, rows01));
    hn::StoreU(hn::LowerHalf(dh, rows02), dh, out);
    hn::StoreU(hn::LowerHalf(dh, rows13), dh, out + stride);
    hn::StoreU(hn::UpperHalf(dh, rows02), dh, out + 2 * stride);
    hn::StoreU(hn::UpperHalf(dh, rows13), dh, out + 3 * stride);
  }
}

// The second pass for four rows of the first pass's results (columns in kColumnOrder): a 4 x 4
// transpose of their 32-bit halves gives each pair for the four rows. 18 bits dropped, rounded,
// 128 added; the samples' checks accumulate in `samples`.
HWY_INLINE void SecondPass(V16 f0, V16 f1, V16 f2, V16 f3, V16& samples, std::uint8_t* out,
                           std::size_t stride) {
  const D16 d;
  const D32 d32;
  const D64 d64;
  const V32 u0 = hn::InterleaveLower(d32, hn::BitCast(d32, f0), hn::BitCast(d32, f1));
  const V32 u1 = hn::InterleaveUpper(d32, hn::BitCast(d32, f0), hn::BitCast(d32, f1));
  const V32 u2 = hn::InterleaveLower(d32, hn::BitCast(d32, f2), hn::BitCast(d32, f3));
  const V32 u3 = hn::InterleaveUpper(d32, hn::BitCast(d32, f2), hn::BitCast(d32, f3));
  auto lower = [&](V32 a, V32 b) {
    return hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
  };
  auto upper = [&](V32 a, V32 b) {
    return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, a), hn::BitCast(d64, b)));
  };
  V32 s0, s1, s2, s3, s4, s5, s6, s7;
  PassSums(lower(u0, u2), upper(u0, u2), lower(u1, u3), upper(u1, u3),
           hn::Set(d32, (1 << 17) + (128 << 18)), s0, s1, s2, s3, s4, s5, s6, s7);
  const V16 w01 = PackBlocks(hn::ShiftRight<18>(s0), hn::ShiftRight<18>(s1));
  const V16 w23 = PackBlocks(hn::ShiftRight<18>(s2), hn::ShiftRight<18>(s3));
  const V16 w45 = PackBlocks(hn::ShiftRight<18>(s4), hn::ShiftRight<18>(s5));
  const V16 w67 = PackBlocks(hn::ShiftRight<18>(s6), hn::ShiftRight<18>(s7));
  // Samples with 128 added out of [-384, 639], offset to [0, 1023], leave bits above.
  const V16 offset = hn::Set(d, 384);
  samples = hn::Or(samples, hn::Or(hn::Or(hn::Add(w01, offset), hn::Add(w23, offset)),
                                   hn::Or(hn::Add(w45, offset), hn::Add(w67, offset))));
  StoreRows(w01, w23, w45, w67, out, stride);
}

// One step's blocks: rows of samples, 8 per block, `stride` apart.
HWY_INLINE void IdctGroup(const std::int16_t* blocks, const Tables& tables, std::uint8_t* out,
                          std::size_t stride, V16& excess, V16& samples) {
  V16 r0, r1, r2, r3, r4, r5, r6, r7;
  LoadRows(blocks, r0, r1, r2, r3, r4, r5, r6, r7);
  r0 = Dequantized(r0, tables, 0, excess);
  r1 = Dequantized(r1, tables, 1, excess);
  r2 = Dequantized(r2, tables, 2, excess);
  r3 = Dequantized(r3, tables, 3, excess);
  r4 = Dequantized(r4, tables, 4, excess);
  r5 = Dequantized(r5, tables, 5, excess);
  r6 = Dequantized(r6, tables, 6, excess);
  r7 = Dequantized(r7, tables, 7, excess);

  // First pass, down the columns: 11 fractional bits dropped, rounded, saturated to 16 bits (past
  // which the samples always leave their bound, see jpeg_idct.cpp).
  const D16 d;
  const V32 round = hn::Set(D32(), 1 << 10);
  V32 l0, l1, l2, l3, l4, l5, l6, l7, h0, h1, h2, h3, h4, h5, h6, h7;
  PassSums(hn::InterleaveLower(d, r0, r4), hn::InterleaveLower(d, r2, r6),
           hn::InterleaveLower(d, r1, r5), hn::InterleaveLower(d, r3, r7), round, l0, l1, l2, l3,
           l4, l5, l6, l7);
  PassSums(hn::InterleaveUpper(d, r0, r4), hn::InterleaveUpper(d, r2, r6),
           hn::InterleaveUpper(d, r1, r5), hn::InterleaveUpper(d, r3, r7), round, h0, h1, h2, h3,
           h4, h5, h6, h7);
  auto first = [](V32 low, V32 high) {
    return PackBlocks(hn::ShiftRight<11>(low), hn::ShiftRight<11>(high));
  };
  SecondPass(first(l0, h0), first(l1, h1), first(l2, h2), first(l3, h3), samples, out, stride);
  SecondPass(first(l4, h4), first(l5, h5), first(l6, h6), first(l7, h7), samples, out + 4 * stride,
             stride);
}

}  // namespace

bool IdctBlocks(const std::int16_t* blocks, std::size_t count, const std::uint16_t* quant,
                std::uint8_t* out, std::size_t stride) {
  Tables tables;
  MakeTables(quant, tables);
  const D16 d;
  V16 excess = hn::Zero(d), samples = hn::Zero(d);
  std::size_t b = 0;
  for (; b + kGroup <= count; b += kGroup)
    IdctGroup(blocks + 64 * b, tables, out + 8 * b, stride, excess, samples);
  if (b < count) {
    // The last few blocks, among zero blocks, through a local copy.
    const std::size_t left = count - b;
    HWY_ALIGN std::array<std::int16_t, 64 * kGroup> tail{};
    std::copy_n(blocks + 64 * b, 64 * left, tail.begin());
    HWY_ALIGN std::array<std::uint8_t, 64 * kGroup> samples_out;
    IdctGroup(tail.data(), tables, samples_out.data(), 8 * kGroup, excess, samples);
    for (std::size_t y = 0; y < 8; ++y)
      std::memcpy(out + 8 * b + y * stride, &samples_out[8 * kGroup * y], 8 * left);
  }
  const V16 bad = hn::Or(excess, hn::And(samples, hn::Set(d, static_cast<std::int16_t>(-1024))));
  return hn::AllTrue(d, hn::Eq(bad, hn::Zero(d)));
}
#else
}  // namespace

// No vector instructions: the portable code.
bool IdctBlocks(const std::int16_t* blocks, std::size_t count, const std::uint16_t* quant,
                std::uint8_t* out, std::size_t stride) {
  return portable_idct_islow_blocks(blocks, count, quant, out, stride);
}
#endif

std::int64_t IdctTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(IdctBlocks);
HWY_EXPORT(IdctTarget);

bool idct_islow_blocks(const std::int16_t* blocks, std::size_t count, const std::uint16_t* quant,
                       std::uint8_t* out, std::size_t stride) {
  return HWY_DYNAMIC_DISPATCH(IdctBlocks)(blocks, count, quant, out, stride);
}

std::int64_t idct_target() { return HWY_DYNAMIC_DISPATCH(IdctTarget)(); }

bool own_idct_pays() {
  // With the own colour step, against libjpeg's scan decoding and inverse DCT before it
  // (bench/jpeg_decode_bench.cpp): faster on every vector target measured here, on SSE4 and SSSE3
  // against libjpeg's SSE2 code, which is what such a processor runs. NEON and SVE are taken
  // alike: they have the same 128-bit blocks, and the gain lies as much in the scalar scan
  // decoder and the one pass into the caller's rows as in the vectors.
  constexpr std::int64_t kFaster = HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 |
                                   HWY_NEON | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128;
  return (idct_target() & kFaster) != 0;
}

}  // namespace orvandel::imaging
#endif
