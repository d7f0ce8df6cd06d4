// The encoder's row filtering on every vector target against the rule itself, worked out byte by
// byte here: each filter's output, the sum of its bytes taken as signed, the smallest sum winning
// and the lower type winning a tie. Rows are built so that every filter type wins somewhere, of
// lengths around every vector width, so the vector loops and the bytes after them both count.
#include "imaging/encode/png/png_filter.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "simd_test_support.h"

namespace orvandel::imaging {
namespace {

int predict(int type, int a, int b, int c) {
  switch (type) {
    case 1:
      return a;
    case 2:
      return b;
    case 3:
      return (a + b) / 2;
    case 4: {
      const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default:
      return 0;
  }
}

// `row` and `previous` are preceded by bpp zero bytes.
std::vector<std::uint8_t> reference_filtered_row(const std::uint8_t* row,
                                                 const std::uint8_t* previous, std::size_t length,
                                                 unsigned bpp) {
  std::vector<std::uint8_t> best;
  std::uint64_t best_cost = ~std::uint64_t{0};
  for (int type = 0; type <= 4; ++type) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(type)};
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const int p = predict(type, row[i - bpp], previous[i], previous[i - bpp]);
      const auto v = static_cast<std::uint8_t>(row[i] - p);
      out.push_back(v);
      cost += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(v)));
    }
    if (cost < best_cost) {
      best_cost = cost;
      best = out;
    }
  }
  return best;
}

// A row that `type` predicts to within a little noise (random bytes for type 5).
void fill_row(std::uint8_t* row, const std::uint8_t* previous, std::size_t length, unsigned bpp,
              int type, std::mt19937& random) {
  for (std::size_t i = 0; i < length; ++i) {
    const int noise =
        type == 5 ? static_cast<int>(random() % 256) : static_cast<int>(random() % 5) - 2;
    row[i] = static_cast<std::uint8_t>(predict(type, row[i - bpp], previous[i], previous[i - bpp]) +
                                       noise);
  }
}

class PngFilter : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EachTarget, PngFilter,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

TEST_P(PngFilter, ChoosesAndFiltersAsTheRuleSays) {
  std::mt19937 random(5);
  std::set<int> chosen;
  for (const unsigned bpp : {1u, 3u, 4u, 8u}) {
    for (const std::size_t length :
         {1u, 4u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 129u, 400u}) {
      std::vector<std::uint8_t> rows(2 * (length + bpp), 0), scratch(4 * length), out(length + 1);
      std::uint8_t* previous = rows.data() + bpp;
      std::uint8_t* row = rows.data() + length + 2 * bpp;
      for (std::size_t i = 0; i < length; ++i) previous[i] = static_cast<std::uint8_t>(random());
      for (int type = 0; type <= 5; ++type) {
        fill_row(row, previous, length, bpp, type, random);
        filter_png_row(row, previous, length, bpp, scratch.data(), out.data());
        const auto expected = reference_filtered_row(row, previous, length, bpp);
        ASSERT_EQ(out, expected) << "bpp " << bpp << ", length " << length << ", made for type "
                                 << type;
        chosen.insert(out[0]);
      }
    }
  }
  EXPECT_EQ(chosen, (std::set<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(png_filter_target(), GetParam());
}

TEST(PngFilterDispatch, RunsOnTheBestTargetHere) {
  EXPECT_EQ(png_filter_target(), orvandel::testing::best_supported_target())
      << hwy::TargetName(png_filter_target());
}

}  // namespace
}  // namespace orvandel::imaging
