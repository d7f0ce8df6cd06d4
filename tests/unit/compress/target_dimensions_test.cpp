/*
 * Checks target_dimensions against a table of source sizes, optional requested width and height,
 * and an aspect flag, then checks nearest_u32's rounding and clamping directly. All rows run
 * inside one test, so each expectation streams its row's name.
 */
#include "commands/compress/target_dimensions.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvandel {
namespace {

using std::nullopt;

struct DimensionsCase {
  const char* name;
  Dimensions source;
  std::optional<std::uint32_t> width, height;
  bool keep_aspect;
  Dimensions expected;
};

// Worked rows: with aspect kept and both sides asked, the smaller ratio wins, min(1000/4000,
// 1000/3000) = 0.25, so 3000 becomes 750. {4, 2} scaled to width 3 gives 2 × 0.75 = 1.5, which
// rounds to 2. 16777217 is stored as the float 16777216, so doubling it yields 33554432.
const DimensionsCase kCases[] = {
    {"nothing asked", {4000, 3000}, nullopt, nullopt, true, {4000, 3000}},
    {"width, aspect kept", {4000, 3000}, 1000, nullopt, true, {1000, 750}},
    {"width, aspect free", {4000, 3000}, 1000, nullopt, false, {1000, 3000}},
    {"height, aspect kept", {4000, 3000}, nullopt, 600, true, {800, 600}},
    {"height, aspect free", {4000, 3000}, nullopt, 600, false, {4000, 600}},
    {"both, aspect kept: the smaller ratio", {4000, 3000}, 1000, 1000, true, {1000, 750}},
    {"both, aspect free: exactly as asked", {4000, 3000}, 1000, 1000, false, {1000, 1000}},
    {"half rounds away from zero", {4, 2}, 3, nullopt, true, {3, 2}},
    {"enlarging", {4000, 3000}, 8000, nullopt, false, {8000, 3000}},
    {"enlarging with aspect", {4000, 3000}, 8000, nullopt, true, {8000, 6000}},
    {"width 0 gives height 0", {4000, 3000}, 0, nullopt, true, {0, 0}},
    {"width 0, aspect free", {4000, 3000}, 0, nullopt, false, {0, 3000}},
    {"same width: no change", {4000, 3000}, 4000, nullopt, true, {4000, 3000}},
    // 0 / 0 is NaN; minNum takes the other ratio.
    {"NaN ratio is passed over", {0, 3000}, 0, 1500, true, {0, 1500}},
    {"saturates above 32 bits", {1, 4000000}, 4000000, nullopt, true, {4000000, 4294967295u}},
    {"single precision: 16777217 is not a float", {16777217, 2}, nullopt, 4, true, {33554432, 4}},
};

TEST(TargetDimensions, FollowsTheTable) {
  for (const auto& c : kCases) {
    const Dimensions got = target_dimensions(c.source, c.width, c.height, c.keep_aspect);
    EXPECT_EQ(got.width, c.expected.width) << c.name;
    EXPECT_EQ(got.height, c.expected.height) << c.name;
  }
}

TEST(TargetDimensions, NearestSaturates) {
  EXPECT_EQ(nearest_u32(-0.5f), 0u);
  EXPECT_EQ(nearest_u32(-7.0f), 0u);
  EXPECT_EQ(nearest_u32(std::numeric_limits<float>::quiet_NaN()), 0u);
  EXPECT_EQ(nearest_u32(2.5f), 3u);
  EXPECT_EQ(nearest_u32(2.49f), 2u);
  // 4294967040 is 2^32 − 256, the largest float below 2^32, so it converts exactly; infinity
  // clamps to 4294967295.
  EXPECT_EQ(nearest_u32(4294967040.0f), 4294967040u);
  EXPECT_EQ(nearest_u32(std::numeric_limits<float>::infinity()), 4294967295u);
}

}  // namespace
}  // namespace orvandel
