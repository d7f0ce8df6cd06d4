// Paeth's filter undone on several consecutive rows at once, for each vector target (included by
// png_unfilter.cpp once per target). One row is a chain: every pixel waits for its left neighbour,
// so a row alone runs at the latency of that chain. Row j only needs row j - 1 one pixel ahead, so
// the rows of a group advance together on a diagonal, each one pixel behind the row above it, and
// their chains overlap.
#if defined(ORVANDEL_IMAGING_DECODE_PNG_PAETH_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORVANDEL_IMAGING_DECODE_PNG_PAETH_ROWS_INL_H_
#undef ORVANDEL_IMAGING_DECODE_PNG_PAETH_ROWS_INL_H_
#else
#define ORVANDEL_IMAGING_DECODE_PNG_PAETH_ROWS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/decode/png/png_paeth_predictor-inl.h"
#include "imaging/decode/png/png_unfilter.h"

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace paeth_rows {

namespace hn = hwy::HWY_NAMESPACE;

// A vector of one lane holds no group.
#if HWY_TARGET != HWY_SCALAR

// The group in one vector: row j's current pixel in the bytes of 32-bit lane j, so that every
// step is byte arithmetic and moving a result to the row below is one lane's shift.
using Rows = hn::CappedTag<std::uint32_t, kPaethGroupMaxRows>;
using RowBytes = hn::Repartition<std::uint8_t, Rows>;
using Pixels = hn::Vec<Rows>;
using Bytes = hn::Vec<RowBytes>;

inline std::size_t group_rows() { return hn::Lanes(Rows()); }

struct Layout {
  std::uint8_t* first;
  std::size_t stride;
  const std::uint8_t* above;
  std::size_t pixels;
  std::size_t count;
};

// Diagonal step s, where row j works on pixel s - j when that is in the row. The row above the
// group feeds row 0; each other row takes the row before it, which is one step ahead: its latest
// result is this row's upper neighbour, and the one before that its upper-left. Between the edges
// every row of the group takes part; lanes of rows past the group then hold values nothing reads,
// since lanes feed only the lanes after them. At the edges the rows outside their pixels are kept
// at zero. With 3 bytes a pixel, each lane's fourth byte is the next pixel's first, still
// filtered, and kept so: between the edges a row's pixel goes back as four bytes, one store.
template <std::size_t kBpp, bool kEdges, class Indices>
// `left` holds every row's latest result (zero before its first pixel), `upper_left` the upper
// neighbours of the step before. (Vectors of a size known only at run time, as on SVE, cannot be
// members of a struct.)
HWY_INLINE void step(Pixels& left, Pixels& upper_left, const Layout g, std::size_t s,
                     const hn::Vec<hn::RebindToSigned<Rows>>& offsets,
                     const Indices& from_row_above) {
  const Rows rows;
  const RowBytes bytes;
  std::uint32_t up = 0;
  if (!kEdges || s < g.pixels) std::memcpy(&up, g.above + kBpp * s, 4);
  const Pixels b = hn::IfThenElse(hn::FirstN(rows, 1), hn::Set(rows, up),
                                  hn::TableLookupLanes(left, from_row_above));
  // Row j's filtered pixel s - j lies at first + j * (stride - kBpp) + kBpp * s.
  std::uint8_t* const base = g.first + kBpp * s;
  const std::size_t to_next_row = g.stride - kBpp;
  const std::size_t lowest = kEdges && s >= g.pixels ? s - g.pixels + 1 : 0;
  const std::size_t highest = kEdges && s < g.count ? s : g.count - 1;
  Pixels raw;
  if (kEdges) {
    alignas(64) std::uint32_t gathered[kPaethGroupMaxRows] = {};
    for (std::size_t j = lowest; j <= highest; ++j)
      std::memcpy(&gathered[j], base + j * to_next_row, kBpp);
    raw = hn::Load(rows, gathered);
  } else {
    raw = hn::GatherOffset(rows, reinterpret_cast<const std::uint32_t*>(base), offsets);
  }
  Bytes predicted = paeth_predict_bytes(hn::BitCast(bytes, left), hn::BitCast(bytes, b),
                                        hn::BitCast(bytes, upper_left));
  if (kBpp == 3) predicted = hn::And(predicted, hn::BitCast(bytes, hn::Set(rows, 0xFFFFFFu)));
  Pixels out = hn::BitCast(rows, hn::Add(hn::BitCast(bytes, raw), predicted));
  if (kEdges)
    out = hn::IfThenElseZero(hn::AndNot(hn::FirstN(rows, lowest), hn::FirstN(rows, highest + 1)),
                             out);
  upper_left = b;
  left = out;
  alignas(64) std::uint32_t pixel[kPaethGroupMaxRows] = {};
  hn::Store(out, rows, pixel);
  for (std::size_t j = lowest; j <= highest; ++j)
    std::memcpy(base + j * to_next_row, &pixel[j], kEdges ? kBpp : 4);
}

template <std::size_t kBpp>
void undo(const Layout& g) {
  const Rows rows;
  const hn::RebindToSigned<Rows> signed_rows;
  alignas(64) std::int32_t offsets[kPaethGroupMaxRows] = {};
  alignas(64) std::uint32_t above_lane[kPaethGroupMaxRows] = {};
  for (std::size_t j = 0; j < g.count; ++j)
    offsets[j] = static_cast<std::int32_t>(j * (g.stride - kBpp));
  for (std::size_t j = 1; j < hn::Lanes(rows); ++j)
    above_lane[j] = static_cast<std::uint32_t>(j - 1);
  const auto offset_vector = hn::Load(signed_rows, offsets);
  const auto from_row_above = hn::SetTableIndices(rows, above_lane);
  Pixels left = hn::Zero(rows), upper_left = left;
  const std::size_t steps = g.pixels + g.count - 1;
  const std::size_t ramp = g.count - 1;
  std::size_t s = 0;
  for (; s < steps && (s < ramp || s >= g.pixels); ++s)
    step<kBpp, true>(left, upper_left, g, s, offset_vector, from_row_above);
  for (; s < g.pixels; ++s)
    step<kBpp, false>(left, upper_left, g, s, offset_vector, from_row_above);
  for (; s < steps; ++s) step<kBpp, true>(left, upper_left, g, s, offset_vector, from_row_above);
}

// Undoes Paeth on `count` rows (1 to group_rows()) in place: row j's filtered bytes start at
// first + j * stride, and become its plain bytes at the same place. `above` is the plain row
// before the group. 3 or 4 bytes per pixel. With 3, the byte after each row of the group is read
// and written back unchanged, and the byte after `above` is read: they must exist. `stride` *
// kPaethGroupMaxRows must stay below 2^31.
inline void undo_group(std::uint8_t* first, std::size_t stride, const std::uint8_t* above,
                       std::size_t pixels, std::size_t pixel_bytes, std::size_t count) {
  const Layout group{first, stride, above, pixels, count};
  if (pixel_bytes == 4) return undo<4>(group);
  undo<3>(group);
}
#endif

}  // namespace paeth_rows
}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#endif
