#include "imaging/encode/png/png_filter.h"

#include <cstdlib>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/encode/png/png_filter.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "imaging/decode/png/png_paeth_predictor-inl.h"

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

inline std::uint32_t cost_of(std::uint8_t v) {
  return static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(v)));
}

// The four filtered candidates of bytes [from, length), with their costs added to `costs`
// (None, Sub, Up, Average, Paeth): the bytes after the last whole vector, or all of them.
void filter_bytes(const std::uint8_t* row, const std::uint8_t* previous, std::size_t from,
                  std::size_t length, std::size_t bpp, std::uint8_t* const* candidates,
                  std::uint64_t* costs) {
  for (std::size_t i = from; i < length; ++i) {
    const int x = row[i], a = row[i - bpp], b = previous[i], c = previous[i - bpp];
    const auto sub = static_cast<std::uint8_t>(x - a);
    const auto up = static_cast<std::uint8_t>(x - b);
    const auto average = static_cast<std::uint8_t>(x - ((a + b) >> 1));
    const auto by_paeth = static_cast<std::uint8_t>(x - paeth(a, b, c));
    candidates[0][i] = sub;
    candidates[1][i] = up;
    candidates[2][i] = average;
    candidates[3][i] = by_paeth;
    costs[0] += cost_of(static_cast<std::uint8_t>(x));
    costs[1] += cost_of(sub);
    costs[2] += cost_of(up);
    costs[3] += cost_of(average);
    costs[4] += cost_of(by_paeth);
  }
}

using Bytes = hn::ScalableTag<std::uint8_t>;
using Byte = hn::Vec<Bytes>;

// The costs of a vector of bytes, summed in 64-bit lanes.
HWY_INLINE hn::Vec<hn::Repartition<std::uint64_t, Bytes>> byte_costs(Byte v) {
  const Bytes d;
  const hn::RebindToSigned<Bytes> signed_bytes;
  return hn::SumsOf8(hn::BitCast(d, hn::Abs(hn::BitCast(signed_bytes, v))));
}

// The candidates and costs of every whole vector of the row; returns where they stop. (Vectors
// of a size known only at run time, as on SVE, cannot be held in arrays.)
std::size_t filter_vectors(const std::uint8_t* row, const std::uint8_t* previous,
                           std::size_t length, std::size_t bpp, std::uint8_t* const* candidates,
                           std::uint64_t* costs) {
  const Bytes d;
  const hn::Repartition<std::uint64_t, Bytes> sums_tag;
  auto none_sum = hn::Zero(sums_tag), sub_sum = none_sum, up_sum = none_sum, average_sum = none_sum,
       paeth_sum = none_sum;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= length; i += lanes) {
    const Byte x = hn::LoadU(d, row + i), a = hn::LoadU(d, row + i - bpp);
    const Byte b = hn::LoadU(d, previous + i), c = hn::LoadU(d, previous + i - bpp);
    // The average rounded down, without the carry out of a byte (Highway 1.0.3's AverageRound
    // drops that on SVE).
    const Byte floor_average = hn::Add(hn::And(a, b), hn::ShiftRight<1>(hn::Xor(a, b)));
    const Byte sub = hn::Sub(x, a), up = hn::Sub(x, b), average = hn::Sub(x, floor_average),
               by_paeth = hn::Sub(x, paeth_predict_bytes(a, b, c));
    hn::StoreU(sub, d, candidates[0] + i);
    hn::StoreU(up, d, candidates[1] + i);
    hn::StoreU(average, d, candidates[2] + i);
    hn::StoreU(by_paeth, d, candidates[3] + i);
    none_sum = hn::Add(none_sum, byte_costs(x));
    sub_sum = hn::Add(sub_sum, byte_costs(sub));
    up_sum = hn::Add(up_sum, byte_costs(up));
    average_sum = hn::Add(average_sum, byte_costs(average));
    paeth_sum = hn::Add(paeth_sum, byte_costs(by_paeth));
  }
  costs[0] += hn::GetLane(hn::SumOfLanes(sums_tag, none_sum));
  costs[1] += hn::GetLane(hn::SumOfLanes(sums_tag, sub_sum));
  costs[2] += hn::GetLane(hn::SumOfLanes(sums_tag, up_sum));
  costs[3] += hn::GetLane(hn::SumOfLanes(sums_tag, average_sum));
  costs[4] += hn::GetLane(hn::SumOfLanes(sums_tag, paeth_sum));
  return i;
}

void filter_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                unsigned bytes_per_pixel, std::uint8_t* scratch, std::uint8_t* out) {
  std::uint8_t* const candidates[4] = {scratch, scratch + length, scratch + 2 * length,
                                       scratch + 3 * length};
  std::uint64_t costs[5] = {};
  // Vectors of one lane only add steps to the byte loop; where the vector Paeth predictor does
  // not hold, the byte loop takes the whole row too.
  const std::size_t done =
      HWY_TARGET == HWY_SCALAR || !kPaethVectorsHold
          ? 0
          : filter_vectors(row, previous, length, bytes_per_pixel, candidates, costs);
  filter_bytes(row, previous, done, length, bytes_per_pixel, candidates, costs);
  std::uint8_t chosen = kNone;
  for (std::uint8_t type = kSub; type <= kPaeth; ++type) {
    if (costs[type] < costs[chosen]) chosen = type;
  }
  out[0] = chosen;
  std::memcpy(out + 1, chosen == kNone ? row : candidates[chosen - 1], length);
}

std::int64_t running_target() { return HWY_TARGET; }

}  // namespace
}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace orvandel::imaging {

HWY_EXPORT(filter_row);
HWY_EXPORT(running_target);

void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                    unsigned bytes_per_pixel, std::uint8_t* scratch, std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(filter_row)(row, previous, length, bytes_per_pixel, scratch, out);
}

std::int64_t png_filter_target() { return HWY_DYNAMIC_DISPATCH(running_target)(); }

}  // namespace orvandel::imaging
#endif
