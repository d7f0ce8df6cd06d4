#include "imaging/encode/jpeg/jpeg_encoder_own.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/convert.h"
#include "imaging/encode/jpeg/jpeg_huffman_writer.h"
#include "imaging/encode/jpeg/jpeg_tables.h"

// Compiled once per Highway target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/encode/jpeg/jpeg_encoder_own.cpp"
#include <hwy/aligned_allocator.h>
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#ifndef ORVANDEL_IMAGING_JPEG_ENCODER_OWN_SHARED
#define ORVANDEL_IMAGING_JPEG_ENCODER_OWN_SHARED
namespace orvandel::imaging {
namespace {

// MCUs whose symbols are formed together, then written in one loop.
constexpr std::uint32_t kBatchMcus = 8;
// A block has at most 64 symbols: its DC and 63 AC, or at most 62 AC and an end of block.
constexpr std::size_t kBatchSymbols = 3 * kBatchMcus * 64;
// Room kept free for one batch's bits: symbols of at most 27 bits (longer ones stand for the
// codes of the zeros they replace), each byte possibly stuffed, and a word in flight.
constexpr std::size_t kBatchRoom = kBatchSymbols * 27 / 8 * 2 + 16;

// A symbol waiting for its prefix code, in 32 bits: the value's low 16 bits, its zig-zag
// position at bit 16 (0 for a DC and an end of block, whose preceding run is none), the table
// pair at bit 24 (1: chrominance) and at bit 25 whether it is a DC.
constexpr int kPositionShift = 16;
constexpr std::int32_t kChrominance = 1 << 24;
constexpr std::int32_t kDc = 1 << 25;

// The byte shuffles that gather, within each 128-bit block holding one row of eight
// coefficients, the eight coefficients of zig-zag positions 8c..8c+7 from the rows they are in.
struct ZigzagShuffles {
  alignas(16) std::uint8_t index[8][8][16];  // [piece c][row][byte]; 0x80: none
  std::uint8_t rows[8];                      // bit r: row r feeds piece c
  std::uint8_t position[64];                 // natural index to zig-zag position
  constexpr ZigzagShuffles() : index{}, rows{}, position{} {
    for (auto& piece : index)
      for (auto& row : piece)
        for (auto& byte : row) byte = 0x80;
    for (int k = 0; k < 64; ++k) {
      const int natural = kJpegZigzag[k];
      const int piece = k / 8, lane = k % 8, row = natural / 8, column = natural % 8;
      index[piece][row][2 * lane] = static_cast<std::uint8_t>(2 * column);
      index[piece][row][2 * lane + 1] = static_cast<std::uint8_t>(2 * column + 1);
      rows[piece] = static_cast<std::uint8_t>(rows[piece] | 1 << row);
      position[natural] = static_cast<std::uint8_t>(k);
    }
  }
};
constexpr ZigzagShuffles kZigzagShuffles;

// For every mask of up to eight lanes, the indices of its set lanes in order, then lane 0: what
// Compress does with a table where it is not one instruction (see block_symbols).
struct CompressIndices {
  std::uint8_t lane[256][8];
  constexpr CompressIndices() : lane{} {
    for (int mask = 0; mask < 256; ++mask) {
      int n = 0;
      for (int i = 0; i < 8; ++i)
        if ((mask >> i & 1) != 0) lane[mask][n++] = static_cast<std::uint8_t>(i);
    }
  }
};
constexpr CompressIndices kCompressIndices;

// Samples [component][row 0..7][padded], then coefficients [component][block][64 in zig-zag
// order], in one buffer: apart, each stays below the size the batch's pool keeps, and the heap held
// on to the memory they left behind from item to item.
struct Planes {
  // Samples per plane row: whole groups of the blocks transformed at once.
  std::uint32_t padded = 0;
  PooledVector<std::int16_t> storage;
  std::size_t plane_set() const { return 3 * 8 * std::size_t{padded}; }
  std::int16_t* plane(int c, int row) {
    return storage.data() + (c * 8 + row) * std::size_t{padded};
  }
  std::int16_t* blocks(int c) { return storage.data() + plane_set() + c * std::size_t{padded} * 8; }
};

}  // namespace
}  // namespace orvandel::imaging
#endif  // ORVANDEL_IMAGING_JPEG_ENCODER_OWN_SHARED

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<std::int16_t>;
using D32 = hn::ScalableTag<std::int32_t>;

// ---- 32-bit sums of products of 16-bit pairs, exactly as libjpeg forms them ----

template <class V16>
using Wide = hn::Vec<hn::Repartition<std::int32_t, hn::DFromV<V16>>>;

// 32-bit lanes holding a sample of `a` in their low and one of `b` in their high half: from
// the even lanes of both into `even`, from the odd lanes into `odd`.
template <class V16>
void pair_up(V16 a, V16 b, Wide<V16>& even, Wide<V16>& odd) {
  const hn::DFromV<V16> d16;
  const hn::Repartition<std::int32_t, decltype(d16)> d32;
#if HWY_TARGET == HWY_SCALAR
  // One lane each: the pair is formed in the one wide lane.
  even = hn::Or(hn::And(hn::PromoteTo(d32, a), hn::Set(d32, 0xFFFF)),
                hn::ShiftLeft<16>(hn::PromoteTo(d32, b)));
  odd = hn::Zero(d32);
#else
  const hn::RebindToUnsigned<decltype(d32)> du32;
  even = hn::BitCast(d32, hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16>(hn::BitCast(d32, b))), a));
  odd =
      hn::BitCast(d32, hn::OddEven(b, hn::BitCast(d16, hn::ShiftRight<16>(hn::BitCast(du32, a)))));
#endif
}

// low * low_factor + high * high_factor of each pair, for factors that fit 16 bits.
template <class VW>
VW madd(VW pairs, int low_factor, int high_factor) {
  const hn::DFromV<VW> d32;
#if HWY_TARGET == HWY_SCALAR
  return hn::Add(hn::Mul(hn::ShiftRight<16>(hn::ShiftLeft<16>(pairs)), hn::Set(d32, low_factor)),
                 hn::Mul(hn::ShiftRight<16>(pairs), hn::Set(d32, high_factor)));
#else
  const hn::Repartition<std::int16_t, decltype(d32)> d16;
  const VW factors =
      hn::Set(d32, static_cast<std::int32_t>(
                       static_cast<std::uint16_t>(low_factor) |
                       static_cast<std::uint32_t>(static_cast<std::uint16_t>(high_factor)) << 16));
  VW odd = hn::Zero(d32);
  const VW even = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, pairs),
                                                hn::BitCast(d16, factors), hn::Zero(d32), odd);
  return hn::RearrangeToOddPlusEven(even, odd);
#endif
}

// The sums of the even and the odd lanes, plus `rounding` and shifted right by `Shift`, back in
// one vector of 16-bit lanes (they fit: libjpeg keeps them in 16 bits too).
template <int Shift, class V16>
V16 narrow(Wide<V16> even, Wide<V16> odd, Wide<V16> rounding) {
  const hn::DFromV<V16> d16;
  even = hn::ShiftRight<Shift>(hn::Add(even, rounding));
#if HWY_TARGET == HWY_SCALAR
  (void)odd;
  return hn::DemoteTo(d16, even);
#else
  odd = hn::ShiftRight<Shift>(hn::Add(odd, rounding));
  return hn::OddEven(hn::BitCast(d16, hn::ShiftLeft<16>(odd)), hn::BitCast(d16, even));
#endif
}

// (sum + half) >> Shift, libjpeg's descaling.
template <int Shift, class V16>
V16 descale(Wide<V16> even, Wide<V16> odd) {
  const hn::DFromV<Wide<V16>> d32;
  return narrow<Shift, V16>(even, odd, hn::Set(d32, 1 << (Shift - 1)));
}

// ---- Colour conversion: libjpeg's 16-bit fixed point, centred on 0 for the DCT ----

// Y, Cb and Cr of the pixels in r, g and b, one per lane.
template <class V16>
void convert_pixels(V16 r, V16 g, V16 b, std::int16_t* y, std::int16_t* cb, std::int16_t* cr) {
  const D16 d16;
  const hn::Repartition<std::int32_t, D16> d32;
  // 0.58700 and 0.50000 in 16 fraction bits do not fit a signed 16-bit factor: G's share is
  // split over two multiply-adds, and the halves are shifts.
  Wide<V16> rg_even, rg_odd, bg_even, bg_odd;
  pair_up(r, g, rg_even, rg_odd);
  pair_up(b, g, bg_even, bg_odd);
  const auto low = hn::Set(d32, 0xFFFF);
  // Y rounds by adding one half; Cb and Cr by one half less one (libjpeg's constants), the 128
  // of their offset cancelling the centring.
  const auto y_rounding = hn::Set(d32, (1 << 15) - (128 << 16));
  const auto c_rounding = hn::Set(d32, (1 << 15) - 1);
  hn::StoreU(
      narrow<16, V16>(hn::Add(madd(rg_even, 19595, 22086), madd(bg_even, 7471, 16384)),
                      hn::Add(madd(rg_odd, 19595, 22086), madd(bg_odd, 7471, 16384)), y_rounding),
      d16, y);
  hn::StoreU(narrow<16, V16>(
                 hn::Add(madd(rg_even, -11059, -21709), hn::ShiftLeft<15>(hn::And(bg_even, low))),
                 hn::Add(madd(rg_odd, -11059, -21709), hn::ShiftLeft<15>(hn::And(bg_odd, low))),
                 c_rounding),
             d16, cb);
  hn::StoreU(narrow<16, V16>(
                 hn::Add(madd(bg_even, -5329, -27439), hn::ShiftLeft<15>(hn::And(rg_even, low))),
                 hn::Add(madd(bg_odd, -5329, -27439), hn::ShiftLeft<15>(hn::And(rg_odd, low))),
                 c_rounding),
             d16, cr);
}

// Y, Cb and Cr minus 128 of as many pixels of 3 or 4 bytes as a vector has 16-bit lanes (a
// fourth byte is skipped).
template <int Channels>
void convert_vector(const std::uint8_t* p, std::int16_t* y, std::int16_t* cb, std::int16_t* cr) {
  const D16 d16;
  const hn::Rebind<std::uint8_t, D16> d8;
  auto r = hn::Zero(d8), g = hn::Zero(d8), b = hn::Zero(d8);
  if constexpr (Channels == 3) {
    hn::LoadInterleaved3(d8, p, r, g, b);
  } else {
    auto skipped = hn::Zero(d8);
    hn::LoadInterleaved4(d8, p, r, g, b, skipped);
  }
  convert_pixels(hn::PromoteTo(d16, r), hn::PromoteTo(d16, g), hn::PromoteTo(d16, b), y, cb, cr);
}

// One row of `width` pixels into the three planes, `padded` samples each: the columns past the
// image repeat its last pixel, as libjpeg fills a partial block. `tail` holds a vector's pixels
// and a group's padding (see transform_group).
template <int Channels>
void convert_row(const std::uint8_t* pixels, const std::uint8_t* next, std::uint32_t width,
                 std::uint32_t padded, std::uint8_t* tail, std::int16_t* y, std::int16_t* cb,
                 std::int16_t* cr) {
  const auto lanes = static_cast<std::uint32_t>(hn::Lanes(D16()));
  std::uint32_t x = 0;
  for (; x + lanes <= width; x += lanes) {
    // Each row starts a new stream the hardware prefetcher has yet to find.
    for (std::uint32_t line = 0; line < lanes * Channels; line += 64)
      hwy::Prefetch(next + x * Channels + line);
    convert_vector<Channels>(pixels + x * Channels, y + x, cb + x, cr + x);
  }
  if (x == padded) return;
  // Fewer than a vector's pixels of the image remain, and less padding than a group of blocks.
  const std::uint32_t left = width - x;
  std::memcpy(tail, pixels + x * Channels, left * Channels);
  for (std::uint32_t i = left; i < padded - x; ++i)
    std::memcpy(tail + i * Channels, pixels + (width - 1) * Channels, Channels);
  for (std::uint32_t i = 0; x + i < padded; i += lanes)
    convert_vector<Channels>(tail + i * Channels, y + x + i, cb + x + i, cr + x + i);
}

// ---- Forward DCT: libjpeg's integer DCT (13 constant bits, 2 pass bits) ----

// One pass of the 1-D DCT over v0..v7 (the index along the transformed direction), each lane
// an independent line. The first pass keeps two more bits; the second removes them.
template <bool First, class V>
void fdct_pass(V& v0, V& v1, V& v2, V& v3, V& v4, V& v5, V& v6, V& v7) {
  constexpr int kShift = First ? 13 - 2 : 13 + 2;
  const hn::DFromV<V> d;
  const V tmp0 = hn::Add(v0, v7), tmp7 = hn::Sub(v0, v7);
  const V tmp1 = hn::Add(v1, v6), tmp6 = hn::Sub(v1, v6);
  const V tmp2 = hn::Add(v2, v5), tmp5 = hn::Sub(v2, v5);
  const V tmp3 = hn::Add(v3, v4), tmp4 = hn::Sub(v3, v4);
  const V tmp10 = hn::Add(tmp0, tmp3), tmp13 = hn::Sub(tmp0, tmp3);
  const V tmp11 = hn::Add(tmp1, tmp2), tmp12 = hn::Sub(tmp1, tmp2);
  if constexpr (First) {
    v0 = hn::ShiftLeft<2>(hn::Add(tmp10, tmp11));
    v4 = hn::ShiftLeft<2>(hn::Sub(tmp10, tmp11));
  } else {
    const V two = hn::Set(d, 2);
    v0 = hn::ShiftRight<2>(hn::Add(hn::Add(tmp10, tmp11), two));
    v4 = hn::ShiftRight<2>(hn::Add(hn::Sub(tmp10, tmp11), two));
  }
  // Even part: z1 = (tmp12 + tmp13) * 0.541196100 folded into each output's factors.
  Wide<V> e_even, e_odd;
  pair_up(tmp13, tmp12, e_even, e_odd);
  v2 = descale<kShift, V>(madd(e_even, 4433 + 6270, 4433), madd(e_odd, 4433 + 6270, 4433));
  v6 = descale<kShift, V>(madd(e_even, 4433, 4433 - 15137), madd(e_odd, 4433, 4433 - 15137));
  // Odd part: z5 = (z3 + z4) * 1.175875602 folded into z3 and z4, z1 and z2 into the outputs.
  Wide<V> z_even, z_odd;
  pair_up(hn::Add(tmp4, tmp6), hn::Add(tmp5, tmp7), z_even, z_odd);
  const Wide<V> z3_even = madd(z_even, 9633 - 16069, 9633);
  const Wide<V> z3_odd = madd(z_odd, 9633 - 16069, 9633);
  const Wide<V> z4_even = madd(z_even, 9633, 9633 - 3196);
  const Wide<V> z4_odd = madd(z_odd, 9633, 9633 - 3196);
  Wide<V> a_even, a_odd;
  pair_up(tmp4, tmp7, a_even, a_odd);
  v7 = descale<kShift, V>(hn::Add(madd(a_even, 2446 - 7373, -7373), z3_even),
                          hn::Add(madd(a_odd, 2446 - 7373, -7373), z3_odd));
  v1 = descale<kShift, V>(hn::Add(madd(a_even, -7373, 12299 - 7373), z4_even),
                          hn::Add(madd(a_odd, -7373, 12299 - 7373), z4_odd));
  Wide<V> b_even, b_odd;
  pair_up(tmp5, tmp6, b_even, b_odd);
  v5 = descale<kShift, V>(hn::Add(madd(b_even, 16819 - 20995, -20995), z4_even),
                          hn::Add(madd(b_odd, 16819 - 20995, -20995), z4_odd));
  v3 = descale<kShift, V>(hn::Add(madd(b_even, -20995, 25172 - 20995), z3_even),
                          hn::Add(madd(b_odd, -20995, 25172 - 20995), z3_odd));
}

// Division by the quantiser in libjpeg's exact form (JpegDivisors), sign restored.
template <class V, class VU>
V quantise(V v, VU reciprocal, VU correction, VU scale) {
  const hn::DFromV<V> d;
  const hn::RebindToUnsigned<decltype(d)> du;
  const V sign = hn::ShiftRight<15>(v);
  VU q = hn::Add(hn::BitCast(du, hn::Abs(v)), correction);
  q = hn::MulHigh(hn::MulHigh(q, reciprocal), scale);
  return hn::Sub(hn::Xor(hn::BitCast(d, q), sign), sign);
}

#if HWY_TARGET == HWY_SCALAR

// One lane: a block is one sample at a time, and each transpose a change of index.
template <bool First>
void fdct_line(std::int16_t* s, std::size_t step) {
  const D16 d;
  auto v0 = hn::Set(d, s[0]), v1 = hn::Set(d, s[step]), v2 = hn::Set(d, s[2 * step]),
       v3 = hn::Set(d, s[3 * step]), v4 = hn::Set(d, s[4 * step]), v5 = hn::Set(d, s[5 * step]),
       v6 = hn::Set(d, s[6 * step]), v7 = hn::Set(d, s[7 * step]);
  fdct_pass<First>(v0, v1, v2, v3, v4, v5, v6, v7);
  s[0] = hn::GetLane(v0), s[step] = hn::GetLane(v1), s[2 * step] = hn::GetLane(v2);
  s[3 * step] = hn::GetLane(v3), s[4 * step] = hn::GetLane(v4), s[5 * step] = hn::GetLane(v5);
  s[6 * step] = hn::GetLane(v6), s[7 * step] = hn::GetLane(v7);
}

void transform_group(const std::int16_t* samples, std::size_t stride, const JpegDivisors& q,
                     std::int16_t* /*scratch*/, std::int16_t* out) {
  const D16 d;
  const hn::RebindToUnsigned<D16> du;
  std::int16_t block[64];
  for (int row = 0; row < 8; ++row) std::memcpy(block + 8 * row, samples + row * stride, 16);
  for (int row = 0; row < 8; ++row) fdct_line<true>(block + 8 * row, 1);
  for (int column = 0; column < 8; ++column) fdct_line<false>(block + column, 8);
  for (int i = 0; i < 64; ++i) {
    out[kZigzagShuffles.position[i]] =
        hn::GetLane(quantise(hn::Set(d, block[i]), hn::Set(du, q.reciprocal[i]),
                             hn::Set(du, q.correction[i]), hn::Set(du, q.scale[i])));
  }
}

#else

// 8x8 transpose of 16-bit lanes within every 128-bit block.
template <class V>
void transpose(V& v0, V& v1, V& v2, V& v3, V& v4, V& v5, V& v6, V& v7) {
  const hn::DFromV<V> d;
  const hn::Repartition<std::int32_t, decltype(d)> d32;
  const hn::Repartition<std::int64_t, decltype(d)> d64;
  const auto t0 = hn::BitCast(d32, hn::InterleaveLower(d, v0, v1));
  const auto t1 = hn::BitCast(d32, hn::InterleaveUpper(d, v0, v1));
  const auto t2 = hn::BitCast(d32, hn::InterleaveLower(d, v2, v3));
  const auto t3 = hn::BitCast(d32, hn::InterleaveUpper(d, v2, v3));
  const auto t4 = hn::BitCast(d32, hn::InterleaveLower(d, v4, v5));
  const auto t5 = hn::BitCast(d32, hn::InterleaveUpper(d, v4, v5));
  const auto t6 = hn::BitCast(d32, hn::InterleaveLower(d, v6, v7));
  const auto t7 = hn::BitCast(d32, hn::InterleaveUpper(d, v6, v7));
  const auto u0 = hn::BitCast(d64, hn::InterleaveLower(d32, t0, t2));
  const auto u1 = hn::BitCast(d64, hn::InterleaveUpper(d32, t0, t2));
  const auto u2 = hn::BitCast(d64, hn::InterleaveLower(d32, t1, t3));
  const auto u3 = hn::BitCast(d64, hn::InterleaveUpper(d32, t1, t3));
  const auto u4 = hn::BitCast(d64, hn::InterleaveLower(d32, t4, t6));
  const auto u5 = hn::BitCast(d64, hn::InterleaveUpper(d32, t4, t6));
  const auto u6 = hn::BitCast(d64, hn::InterleaveLower(d32, t5, t7));
  const auto u7 = hn::BitCast(d64, hn::InterleaveUpper(d32, t5, t7));
  v0 = hn::BitCast(d, hn::InterleaveLower(d64, u0, u4));
  v1 = hn::BitCast(d, hn::InterleaveUpper(d64, u0, u4));
  v2 = hn::BitCast(d, hn::InterleaveLower(d64, u1, u5));
  v3 = hn::BitCast(d, hn::InterleaveUpper(d64, u1, u5));
  v4 = hn::BitCast(d, hn::InterleaveLower(d64, u2, u6));
  v5 = hn::BitCast(d, hn::InterleaveUpper(d64, u2, u6));
  v6 = hn::BitCast(d, hn::InterleaveLower(d64, u3, u7));
  v7 = hn::BitCast(d, hn::InterleaveUpper(d64, u3, u7));
}

// Row `row` of the coefficients of every block in `v`, quantised.
template <class V>
V quantise_row(V v, int row, const JpegDivisors& q) {
  const hn::RebindToUnsigned<D16> du;
  return quantise(v, hn::LoadDup128(du, q.reciprocal.data() + 8 * row),
                  hn::LoadDup128(du, q.correction.data() + 8 * row),
                  hn::LoadDup128(du, q.scale.data() + 8 * row));
}

// Adds to zig-zag piece `Piece` of every block the coefficients it takes from row `Row`.
template <int Piece, int Row, class V8, class V>
void gather_from_row(V8& piece, V row) {
  if constexpr ((kZigzagShuffles.rows[Piece] >> Row & 1) != 0) {
    const hn::Repartition<std::uint8_t, D16> d8;
    piece = hn::Or(
        piece, hn::TableLookupBytesOr0(row, hn::LoadDup128(d8, kZigzagShuffles.index[Piece][Row])));
  }
}

// Zig-zag positions 8 * Piece .. 8 * Piece + 7 of every block, from its rows v0..v7.
template <int Piece, class V>
V zigzag_piece(V v0, V v1, V v2, V v3, V v4, V v5, V v6, V v7) {
  const D16 d;
  const hn::Repartition<std::uint8_t, D16> d8;
  auto piece = hn::Zero(d8);
  gather_from_row<Piece, 0>(piece, v0);
  gather_from_row<Piece, 1>(piece, v1);
  gather_from_row<Piece, 2>(piece, v2);
  gather_from_row<Piece, 3>(piece, v3);
  gather_from_row<Piece, 4>(piece, v4);
  gather_from_row<Piece, 5>(piece, v5);
  gather_from_row<Piece, 6>(piece, v6);
  gather_from_row<Piece, 7>(piece, v7);
  return hn::BitCast(d, piece);
}

// Pieces a..d of four blocks, one block per 128-bit block of each, as four pieces of each block
// 64 coefficients apart.
template <class V>
void store_four_pieces(V a, V b, V c, V d4, std::int16_t* out) {
  const D16 d;
  const V ac_low = hn::ConcatLowerLower(d, c, a), bd_low = hn::ConcatLowerLower(d, d4, b);
  const V ac_high = hn::ConcatUpperUpper(d, c, a), bd_high = hn::ConcatUpperUpper(d, d4, b);
  hn::StoreU(hn::OddEvenBlocks(hn::SwapAdjacentBlocks(bd_low), ac_low), d, out);
  hn::StoreU(hn::OddEvenBlocks(bd_low, hn::SwapAdjacentBlocks(ac_low)), d, out + 64);
  hn::StoreU(hn::OddEvenBlocks(hn::SwapAdjacentBlocks(bd_high), ac_high), d, out + 128);
  hn::StoreU(hn::OddEvenBlocks(bd_high, hn::SwapAdjacentBlocks(ac_high)), d, out + 192);
}

// The zig-zag pieces z0..z7 of every block in the vectors, each block's 64 coefficients one
// after another at `out`: a transpose of 128-bit blocks, by shuffles where the vector's width
// is fixed.
template <class V>
void store_blocks(V z0, V z1, V z2, V z3, V z4, V z5, V z6, V z7,
                  std::int16_t* HWY_RESTRICT scratch, std::int16_t* out) {
  const D16 d;
  if constexpr (hn::MaxLanes(d) == 8) {
    hn::StoreU(z0, d, out), hn::StoreU(z1, d, out + 8), hn::StoreU(z2, d, out + 16);
    hn::StoreU(z3, d, out + 24), hn::StoreU(z4, d, out + 32), hn::StoreU(z5, d, out + 40);
    hn::StoreU(z6, d, out + 48), hn::StoreU(z7, d, out + 56);
  } else if constexpr (hn::MaxLanes(d) == 16) {
    hn::StoreU(hn::ConcatLowerLower(d, z1, z0), d, out);
    hn::StoreU(hn::ConcatLowerLower(d, z3, z2), d, out + 16);
    hn::StoreU(hn::ConcatLowerLower(d, z5, z4), d, out + 32);
    hn::StoreU(hn::ConcatLowerLower(d, z7, z6), d, out + 48);
    hn::StoreU(hn::ConcatUpperUpper(d, z1, z0), d, out + 64);
    hn::StoreU(hn::ConcatUpperUpper(d, z3, z2), d, out + 80);
    hn::StoreU(hn::ConcatUpperUpper(d, z5, z4), d, out + 96);
    hn::StoreU(hn::ConcatUpperUpper(d, z7, z6), d, out + 112);
  } else if constexpr (hn::MaxLanes(d) == 32) {
    store_four_pieces(z0, z1, z2, z3, out);
    store_four_pieces(z4, z5, z6, z7, out + 32);
  } else {
    const std::size_t lanes = hn::Lanes(d);
    hn::Store(z0, d, scratch), hn::Store(z1, d, scratch + lanes);
    hn::Store(z2, d, scratch + 2 * lanes), hn::Store(z3, d, scratch + 3 * lanes);
    hn::Store(z4, d, scratch + 4 * lanes), hn::Store(z5, d, scratch + 5 * lanes);
    hn::Store(z6, d, scratch + 6 * lanes), hn::Store(z7, d, scratch + 7 * lanes);
    for (std::size_t block = 0; block < lanes / 8; ++block)
      for (std::size_t piece = 0; piece < 8; ++piece)
        std::memcpy(out + block * 64 + piece * 8, scratch + piece * lanes + block * 8, 16);
  }
}

// Blocks side by side (as many as a vector holds rows of eight: their samples eight rows
// `stride` apart) to their quantised coefficients, 64 per block in zig-zag order. Each 128-bit
// block of a vector holds one row of one block throughout.
void transform_group(const std::int16_t* samples, std::size_t stride, const JpegDivisors& q,
                     std::int16_t* HWY_RESTRICT scratch, std::int16_t* out) {
  const D16 d;
  auto v0 = hn::LoadU(d, samples), v1 = hn::LoadU(d, samples + stride),
       v2 = hn::LoadU(d, samples + 2 * stride), v3 = hn::LoadU(d, samples + 3 * stride),
       v4 = hn::LoadU(d, samples + 4 * stride), v5 = hn::LoadU(d, samples + 5 * stride),
       v6 = hn::LoadU(d, samples + 6 * stride), v7 = hn::LoadU(d, samples + 7 * stride);
  transpose(v0, v1, v2, v3, v4, v5, v6, v7);
  fdct_pass<true>(v0, v1, v2, v3, v4, v5, v6, v7);
  transpose(v0, v1, v2, v3, v4, v5, v6, v7);
  fdct_pass<false>(v0, v1, v2, v3, v4, v5, v6, v7);
  v0 = quantise_row(v0, 0, q), v1 = quantise_row(v1, 1, q), v2 = quantise_row(v2, 2, q);
  v3 = quantise_row(v3, 3, q), v4 = quantise_row(v4, 4, q), v5 = quantise_row(v5, 5, q);
  v6 = quantise_row(v6, 6, q), v7 = quantise_row(v7, 7, q);
  store_blocks(zigzag_piece<0>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<1>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<2>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<3>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<4>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<5>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<6>(v0, v1, v2, v3, v4, v5, v6, v7),
               zigzag_piece<7>(v0, v1, v2, v3, v4, v5, v6, v7), scratch, out);
}

#endif

// ---- Huffman symbols ----

// Where Compress of 32-bit lanes is one instruction. Elsewhere Highway 1.0.3 builds it from a
// table of lane indices that is local to the function, and GCC copies that table onto the stack
// at every call: a table of our own serves instead.
#undef ORVANDEL_JPEG_COMPRESS_IN_ONE
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_SVE || \
    HWY_TARGET == HWY_SVE2 || HWY_TARGET == HWY_SVE_256 || HWY_TARGET == HWY_SVE2_128
#define ORVANDEL_JPEG_COMPRESS_IN_ONE 1
#else
#define ORVANDEL_JPEG_COMPRESS_IN_ONE 0
#endif

// The lanes of `v` where `nonzero` holds stored one after another at `out`, and a vector's worth
// past them written over; returns how many.
template <class V, class M>
std::size_t store_nonzero(V v, M nonzero, std::int32_t* HWY_RESTRICT out) {
  const D32 d32;
#if ORVANDEL_JPEG_COMPRESS_IN_ONE
  hn::StoreU(hn::Compress(v, nonzero), d32, out);
  return hn::CountTrue(d32, nonzero);
#else
  static_assert(hn::MaxLanes(d32) <= 8, "one byte of mask bits per vector");
  std::uint8_t bits[8] = {};
  hn::StoreMaskBits(d32, nonzero, bits);
  const hn::Rebind<std::uint8_t, D32> d8;
  const auto lanes = hn::PromoteTo(d32, hn::LoadU(d8, kCompressIndices.lane[bits[0]]));
  hn::StoreU(hn::TableLookupLanes(v, hn::IndicesFromVec(d32, lanes)), d32, out);
  return static_cast<std::size_t>(std::popcount(bits[0]));
#endif
}

// One block's symbols appended at `entries + n` (see kPositionShift): the DC difference, every
// nonzero AC coefficient, and an end of block unless the last coefficient is nonzero. Returns
// the new count. A vector's worth past it may be written over.
std::size_t block_symbols(const std::int16_t* zigzag, bool chrominance, int& previous_dc,
                          std::int32_t* HWY_RESTRICT entries, std::size_t n) {
  const D32 d32;
  const hn::Rebind<std::int16_t, D32> d16;
  const std::size_t lanes = hn::Lanes(d32);
  const std::int32_t table = chrominance ? kChrominance : 0;
  const int dc = zigzag[0];
  entries[n++] = table | kDc | static_cast<std::uint16_t>(dc - previous_dc);
  previous_dc = dc;
  const auto tag = hn::Set(d32, table);
  const auto low = hn::Set(d32, 0xFFFF);
  // Iota builds its lanes in memory: once per block, not per vector.
  const auto first_positions = hn::ShiftLeft<kPositionShift>(hn::Iota(d32, 0));
  for (std::size_t k = 0; k < 64; k += lanes) {
    const auto value = hn::PromoteTo(d32, hn::LoadU(d16, zigzag + k));
    auto nonzero = hn::Ne(value, hn::Zero(d32));
    if (k == 0) nonzero = hn::AndNot(hn::FirstN(d32, 1), nonzero);
    const auto position =
        hn::Add(first_positions, hn::Set(d32, static_cast<std::int32_t>(k << kPositionShift)));
    const auto entry = hn::Or(hn::Or(hn::And(value, low), position), tag);
    n += store_nonzero(entry, nonzero, entries + n);
  }
  if (zigzag[63] == 0) entries[n++] = table;
  return n;
}

// The symbols of `entries[0..count)` (entries[-1] readable) with their zero runs and sizes: the
// index of each one's prefix code in JpegPrefixCodes, and its value bits.
void form_symbols(const std::int32_t* HWY_RESTRICT entries, std::size_t count,
                  std::uint16_t* HWY_RESTRICT codes, std::uint16_t* HWY_RESTRICT values) {
  const D32 d32;
  const hn::RebindToFloat<D32> df;
  const hn::Rebind<std::uint16_t, D32> du16;
  const auto one = hn::Set(d32, 1);
  const auto position_bits = hn::Set(d32, 63);
  for (std::size_t i = 0; i < count; i += hn::Lanes(d32)) {
    const auto entry = hn::LoadU(d32, entries + i);
    const auto before = hn::LoadU(d32, entries + i - 1);
    // A DC's or end of block's position is 0, below any before it: no run.
    const auto run =
        hn::Max(hn::Sub(hn::Sub(hn::And(hn::ShiftRight<kPositionShift>(entry), position_bits),
                                hn::And(hn::ShiftRight<kPositionShift>(before), position_bits)),
                        one),
                hn::Zero(d32));
    const auto value = hn::ShiftRight<16>(hn::ShiftLeft<16>(entry));
    // The size is the bit length of |value|, read from the exponent of its exact float.
    const auto exponent = hn::ShiftRight<23>(hn::BitCast(d32, hn::ConvertTo(df, hn::Abs(value))));
    const auto size = hn::Max(hn::Sub(exponent, hn::Set(d32, 126)), hn::Zero(d32));
    // A negative value is sent as its ones' complement in the low bits.
    const auto bits =
        hn::And(hn::Add(value, hn::ShiftRight<31>(value)), hn::Sub(hn::Shl(one, size), one));
    // The prefix code's index: the table pair's and DC's offsets, then 16 * run + size.
    const auto chrominance = hn::And(hn::ShiftRight<24>(entry), one);
    const auto dc = hn::And(hn::ShiftRight<25>(entry), one);
    static_assert(JpegPrefixCodes::kPair == (1 << 10) + (1 << 4) &&
                  JpegPrefixCodes::kDc == 1 << 10);
    const auto base =
        hn::Add(hn::Add(hn::ShiftLeft<10>(chrominance), hn::ShiftLeft<4>(chrominance)),
                hn::ShiftLeft<10>(dc));
    const auto index = hn::Add(base, hn::Add(hn::ShiftLeft<4>(run), size));
    hn::StoreU(hn::DemoteTo(du16, index), du16, codes + i);
    hn::StoreU(hn::DemoteTo(du16, bits), du16, values + i);
  }
}

// The one sequential step: each symbol's bits go where the ones before it ended.
void put_symbols(const std::uint16_t* codes, const std::uint16_t* values, std::size_t count,
                 const JpegPrefixCodes& prefix, JpegBitWriter& w) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned index = codes[i];
    w.put(prefix.code[index] | values[i], prefix.length[index]);
  }
}

// ---- The encoder ----

template <int Channels>
void convert_rows(const Image& image, std::uint32_t top, Planes& planes, std::uint8_t* rgb_row,
                  std::uint8_t* tail) {
  for (int row = 0; row < 8; ++row) {
    const std::uint32_t y = std::min(top + row, image.height - 1);
    const std::uint8_t* pixels;
    if (rgb_row != nullptr) {
      row_to_rgb8(image, y, rgb_row);
      pixels = rgb_row;
    } else {
      pixels = reinterpret_cast<const std::uint8_t*>(image.pixels.data()) + y * image.row_bytes();
    }
    const std::uint8_t* next =
        rgb_row != nullptr || y + 1 == image.height ? pixels : pixels + image.row_bytes();
    convert_row<Channels>(pixels, next, image.width, planes.padded, tail, planes.plane(0, row),
                          planes.plane(1, row), planes.plane(2, row));
  }
}

}  // namespace

std::int64_t this_target() { return HWY_TARGET; }

Outcome<Done> encode_on_this_target(const Image& image, int quality, ByteSink& sink) {
  const JpegTables tables = jpeg_tables(quality);
  const auto codes = std::make_unique<JpegPrefixCodes>(tables);
  const std::size_t lanes16 = hn::Lanes(D16());
  const std::size_t lanes32 = hn::Lanes(D32());
  // Blocks transformed at once: one per 128-bit block of a vector.
  const auto group = static_cast<std::uint32_t>(std::max<std::size_t>(1, lanes16 / 8));

  const bool direct = image.format.sample == SampleType::U8 &&
                      (image.format.channels == 3 || image.format.channels == 4);
  std::vector<std::uint8_t> rgb_row(direct ? 0 : std::size_t{image.width} * 3);
  const std::uint32_t blocks = (image.width + 7) / 8;
  Planes planes;
  planes.padded = (blocks + group - 1) / group * group * 8;
  planes.storage.resize(2 * planes.plane_set());
  std::vector<std::uint8_t> tail((lanes16 + 8 * group) * 4);
  const auto scratch = hwy::AllocateAligned<std::int16_t>(8 * lanes16);
  // The symbols of one batch, after an entry before the first (position 0), and room for the
  // vector written past the last.
  const auto entries = hwy::AllocateAligned<std::int32_t>(1 + kBatchSymbols + lanes32);
  const auto symbol_codes = hwy::AllocateAligned<std::uint16_t>(kBatchSymbols + lanes32);
  const auto symbol_values = hwy::AllocateAligned<std::uint16_t>(kBatchSymbols + lanes32);
  if (!scratch || !entries || !symbol_codes || !symbol_values) {
    return fail("JPEG encoding failed: out of memory");
  }
  std::fill_n(entries.get(), 1 + kBatchSymbols + lanes32, 0);
  int previous_dc[3] = {0, 0, 0};

  JpegChunkedOutput output(sink, kBatchRoom);
  std::vector<std::uint8_t> headers;
  append_jpeg_headers(headers, tables, image.width, image.height);
  std::memcpy(output.begin(), headers.data(), headers.size());
  JpegBitWriter w;
  w.out = output.begin() + headers.size();

  for (std::uint32_t top = 0; top < image.height; top += 8) {
    if (!direct) {
      convert_rows<3>(image, top, planes, rgb_row.data(), tail.data());
    } else if (image.format.channels == 3) {
      convert_rows<3>(image, top, planes, nullptr, tail.data());
    } else {
      convert_rows<4>(image, top, planes, nullptr, tail.data());
    }
    for (int c = 0; c < 3; ++c)
      for (std::uint32_t x = 0; x < planes.padded; x += 8 * group)
        transform_group(planes.plane(c, 0) + x, planes.padded, tables.divisors[c == 0 ? 0 : 1],
                        scratch.get(), planes.blocks(c) + x * 8);
    for (std::uint32_t block = 0; block < blocks; block += kBatchMcus) {
      const std::uint32_t end = std::min(blocks, block + kBatchMcus);
      std::size_t count = 0;
      for (std::uint32_t mcu = block; mcu < end; ++mcu)
        for (int c = 0; c < 3; ++c)
          count = block_symbols(planes.blocks(c) + mcu * 64, c != 0, previous_dc[c],
                                entries.get() + 1, count);
      form_symbols(entries.get() + 1, count, symbol_codes.get(), symbol_values.get());
      put_symbols(symbol_codes.get(), symbol_values.get(), count, *codes, w);
      if (output.holds_a_piece(w.out)) {
        if (auto drained = output.drain(w.out); !drained) return drained;
      }
    }
  }
  w.finish();
  *w.out++ = 0xFF;
  *w.out++ = 0xD9;
  return output.finish(w.out);
}

}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(this_target);
HWY_EXPORT(encode_on_this_target);

std::int64_t jpeg_own_encoder_target() { return HWY_DYNAMIC_DISPATCH(this_target)(); }

bool jpeg_own_encoder_chosen() { return (jpeg_own_encoder_target() & kJpegOwnEncoderTargets) != 0; }

Outcome<Done> encode_jpeg_own(const Image& image, int quality, ByteSink& sink) {
  return HWY_DYNAMIC_DISPATCH(encode_on_this_target)(image, quality, sink);
}

}  // namespace orvandel::imaging
#endif
