#include "imaging/resize/resize_kernels.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <type_traits>
#include <vector>

#include "imaging/resize/filter_bank.h"
#include "simd_test_support.h"

namespace orvandel::imaging {
namespace {

// The order of every sum, one lane at a time with the C library's fused multiply-add: each
// target's set must give exactly these floats.
template <class T>
void vertical_reference(const T* rows, std::size_t stride, const float* w, std::uint32_t n,
                        std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k)
      sum = std::fma(w[k], static_cast<float>(rows[k * stride + i]), sum);
    out[i] = sum;
  }
}

template <class T>
T quantize_reference(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float top = std::is_same_v<T, std::uint8_t> ? 255.0f : 65535.0f;
    return static_cast<T>(std::clamp(v + 0.5f, 0.0f, top));
  }
}

template <class T>
void horizontal_reference(const float* row, const FilterBank& bank, unsigned channels, T* out) {
  const bool uniform = !std::is_same_v<T, float> && bank.taps >= 4 && bank.taps <= 32;
  for (std::size_t x = 0; x < bank.first.size(); ++x) {
    const float* p = row + std::size_t{bank.first[x]} * 4;
    const float* w = &bank.weights[x * bank.taps];
    const std::uint32_t n = uniform ? bank.taps : bank.count[x];
    const std::uint32_t whole = n / 4 * 4;
    for (unsigned c = 0; c < channels; ++c) {
      std::array<float, 8> s{};
      for (std::uint32_t k = 0; k < whole; ++k) s[k % 8] = std::fma(p[4 * k + c], w[k], s[k % 8]);
      float sum = ((s[0] + s[2]) + (s[4] + s[6])) + ((s[1] + s[3]) + (s[5] + s[7]));
      for (std::uint32_t k = whole; k < n; ++k) sum = std::fma(p[4 * k + c], w[k], sum);
      out[x * channels + c] = quantize_reference<T>(sum);
    }
  }
}

void spread_reference(const float* packed, unsigned channels, std::size_t width, float* spread) {
  for (std::size_t x = 0; x < width; ++x)
    for (unsigned l = 0; l < 4; ++l) spread[4 * x + l] = packed[channels * x + l];
}

// Float rows compared bit for bit, where any NaN matches any NaN.
::testing::AssertionResult same_floats(const std::vector<float>& expected,
                                       const std::vector<float>& actual) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    std::uint32_t a, b;
    std::memcpy(&a, &expected[i], 4);
    std::memcpy(&b, &actual[i], 4);
    if (a != b) {
      return ::testing::AssertionFailure()
             << "float " << i << ": " << actual[i] << " instead of " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>> kBanks = {
    {97, 13}, {13, 97}, {50, 49},  {1, 3},   {40, 13}, {100, 30}, {64, 9},
    {13, 13}, {10, 17}, {97, 45},  {97, 31}, {97, 25}, {97, 21},  {97, 18},
    {97, 15}, {97, 14}, {200, 19}, {7, 1},   {30, 2},  {30, 3},   {300, 9}};

// Row lengths around 4, 8 and 16 lanes and the blocks of four vectors.
const std::vector<std::size_t> kCounts = {1,  2,  3,  4,  5,  7,  8,  9,   15,  16, 17,
                                          31, 32, 33, 63, 64, 65, 77, 130, 200, 333};

// Each test runs once for every target this processor supports and its name says which; the set
// handed out by the dispatch must be that target's.
class ResizeKernelsOnEveryTarget : public hwy::TestWithParamTarget {
 protected:
  const ResizeKernels& kernels() {
    const ResizeKernels& set = best_resize_kernels();
    EXPECT_EQ(set.target, GetParam()) << hwy::TargetName(set.target);
    return set;
  }
};

TEST_P(ResizeKernelsOnEveryTarget, VerticalPassesGiveTheReferenceFloats) {
  const ResizeKernels& set = kernels();
  std::mt19937 random(11);
  std::uniform_int_distribution<int> sample(0, 65535);
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{97, 13}, {13, 97}, {1, 3}}) {
    const FilterBank bank = make_filter_bank(from, to);
    for (std::size_t count : kCounts) {
      const std::size_t stride = count + 3;
      std::vector<std::uint16_t> rows16(bank.taps * stride);
      for (auto& v : rows16) v = static_cast<std::uint16_t>(sample(random));
      std::vector<std::uint8_t> rows8(rows16.size());
      std::vector<float> rowsf(rows16.size());
      for (std::size_t i = 0; i < rows16.size(); ++i) {
        rows8[i] = static_cast<std::uint8_t>(rows16[i]);
        rowsf[i] = static_cast<float>(rows16[i]) / 255.0f - 40.0f;
      }
      // Infinities of both signs reach their outputs as infinities or NaN, as in the reference.
      rowsf[count / 2] = INFINITY;
      rowsf[stride + count - 1] = -INFINITY;
      rowsf[stride + count / 2] = INFINITY;
      for (std::uint32_t j = 0; j < to; ++j) {
        const float* w = &bank.weights[j * bank.taps];
        const std::uint32_t n = bank.count[j];
        std::vector<float> expected(count + 1, -1.0f), actual = expected;
        vertical_reference(rows8.data(), stride, w, n, count, expected.data());
        set.vertical_u8(rows8.data(), stride, w, n, count, actual.data());
        ASSERT_TRUE(same_floats(expected, actual)) << "u8, " << count << " samples, row " << j;
        vertical_reference(rows16.data(), stride, w, n, count, expected.data());
        set.vertical_u16(rows16.data(), stride, w, n, count, actual.data());
        ASSERT_TRUE(same_floats(expected, actual)) << "u16, " << count << " samples, row " << j;
        vertical_reference(rowsf.data(), stride, w, n, count, expected.data());
        set.vertical_f32(rowsf.data(), stride, w, n, count, actual.data());
        ASSERT_TRUE(same_floats(expected, actual)) << "f32, " << count << " samples, row " << j;
        EXPECT_EQ(actual[count], -1.0f) << "written past the row";
      }
    }
  }
}

// Every window stride (4 to 32 taps and the wider ones that run over their own counts), channel
// count and width against the pixels a vector holds; nothing past the row's last sample is
// written. Sixteen-bit sums near the top of their range round to a 256th, so that a sum added in
// any other order lands on the other side of a half now and then.
TEST_P(ResizeKernelsOnEveryTarget, HorizontalPassesGiveTheReferenceSamples) {
  const ResizeKernels& set = kernels();
  std::mt19937 random(13);
  std::uniform_real_distribution<float> sample(30000.0f, 70000.0f);
  std::uniform_real_distribution<float> signed_sample(-300.0f, 300.0f);
  for (auto [from, to] : kBanks) {
    const FilterBank bank = make_filter_bank(from, to);
    for (int rows = 0; rows < 12; ++rows) {
      std::vector<float> row(from * 4 + row_slack(bank), 0.0f);
      for (std::size_t i = 0; i < from * 4; ++i) row[i] = sample(random);
      std::vector<float> bytes_row = row;
      for (float& v : bytes_row) v /= 256.0f;
      std::vector<float> float_row = row;
      for (std::size_t i = 0; i < from * 4; ++i) float_row[i] = signed_sample(random);
      for (unsigned channels = 1; channels <= 4; ++channels) {
        const std::size_t count = std::size_t{to} * channels;
        std::vector<std::uint8_t> expected8(count + 1, 7), actual8 = expected8;
        horizontal_reference(bytes_row.data(), bank, channels, expected8.data());
        set.horizontal_u8(bytes_row.data(), bank, channels, actual8.data());
        ASSERT_EQ(expected8, actual8)
            << "u8, " << from << " to " << to << ", " << channels << " channels";
        std::vector<std::uint16_t> expected16(count + 1, 7), actual16 = expected16;
        horizontal_reference(row.data(), bank, channels, expected16.data());
        set.horizontal_u16(row.data(), bank, channels, actual16.data());
        ASSERT_EQ(expected16, actual16)
            << "u16, " << from << " to " << to << ", " << channels << " channels";
        std::vector<float> expectedf(count + 1, -1.0f), actualf = expectedf;
        horizontal_reference(float_row.data(), bank, channels, expectedf.data());
        set.horizontal_f32(float_row.data(), bank, channels, actualf.data());
        ASSERT_TRUE(same_floats(expectedf, actualf))
            << "f32, " << from << " to " << to << ", " << channels << " channels";
      }
    }
  }
}

// Integer results clamp: sums below zero and above the top of the range.
TEST_P(ResizeKernelsOnEveryTarget, HorizontalPassesClampToTheirRange) {
  const ResizeKernels& set = kernels();
  std::mt19937 random(29);
  std::uniform_real_distribution<float> sample(-80000.0f, 150000.0f);
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{97, 25}, {13, 13}, {300, 9}}) {
    const FilterBank bank = make_filter_bank(from, to);
    std::vector<float> row(from * 4 + row_slack(bank), 0.0f);
    for (std::size_t i = 0; i < from * 4; ++i) row[i] = sample(random);
    for (unsigned channels = 1; channels <= 4; ++channels) {
      const std::size_t count = std::size_t{to} * channels;
      std::vector<std::uint8_t> expected8(count), actual8(count);
      horizontal_reference(row.data(), bank, channels, expected8.data());
      set.horizontal_u8(row.data(), bank, channels, actual8.data());
      ASSERT_EQ(expected8, actual8) << from << " to " << to << ", " << channels << " channels";
      std::vector<std::uint16_t> expected16(count), actual16(count);
      horizontal_reference(row.data(), bank, channels, expected16.data());
      set.horizontal_u16(row.data(), bank, channels, actual16.data());
      ASSERT_EQ(expected16, actual16) << from << " to " << to << ", " << channels << " channels";
    }
  }
}

// An infinite sample just past a window must not reach it through zero padding weights; one
// inside gives what the reference gives.
TEST_P(ResizeKernelsOnEveryTarget, FloatRowsKeepInfinityOutOfNeighbouringWindows) {
  const ResizeKernels& set = kernels();
  const FilterBank bank = make_filter_bank(16, 16);
  std::vector<float> row(16 * 4 + row_slack(bank), 1.0f);
  for (int c = 0; c < 4; ++c) row[15 * 4 + c] = INFINITY;
  std::vector<float> out(16 * 4), expected(16 * 4);
  set.horizontal_f32(row.data(), bank, 4, out.data());
  horizontal_reference(row.data(), bank, 4, expected.data());
  EXPECT_TRUE(same_floats(expected, out));
  int checked = 0;
  for (std::uint32_t x = 0; x < 16; ++x) {
    if (bank.first[x] + bank.count[x] > 15) continue;
    EXPECT_NEAR(out[x * 4], 1.0f, 1e-5) << x;
    checked += bank.count[x] % 4 != 0;
  }
  EXPECT_GT(checked, 0) << "no window with zero padding was checked";
}

// The horizontal pass over a group of rows gives each row its own pass's samples, for every
// window stride and channel count, and over widths that end inside a vector of pixels.
TEST_P(ResizeKernelsOnEveryTarget, GroupedHorizontalPassGivesEachRowsOwnSamples) {
  const ResizeKernels& set = kernels();
  if (set.horizontal_group_u8 == nullptr) GTEST_SKIP() << "no grouped pass on this target";
  static_assert(kHorizontalGroup == 4);
  std::mt19937 random(19);
  std::uniform_real_distribution<float> sample(-3.0f, 260.0f);
  for (auto [from, to] : kBanks) {
    const FilterBank bank = make_filter_bank(from, to);
    std::vector<std::vector<float>> rows(4, std::vector<float>(from * 4 + row_slack(bank), 0.0f));
    for (auto& row : rows)
      for (std::size_t i = 0; i < from * 4; ++i) row[i] = sample(random);
    const float* const spread[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    for (unsigned channels = 1; channels <= 4; ++channels) {
      const std::size_t count = std::size_t{to} * channels;
      std::vector<std::vector<std::uint8_t>> own(4, std::vector<std::uint8_t>(count + 1, 7));
      std::vector<std::vector<std::uint8_t>> grouped = own;
      for (unsigned g = 0; g < 4; ++g)
        horizontal_reference(spread[g], bank, channels, own[g].data());
      std::uint8_t* const outs[4] = {grouped[0].data(), grouped[1].data(), grouped[2].data(),
                                     grouped[3].data()};
      set.horizontal_group_u8(spread, bank, channels, outs);
      for (unsigned g = 0; g < 4; ++g) {
        ASSERT_EQ(own[g], grouped[g])
            << from << " to " << to << ", " << channels << " channels, row " << g;
      }
    }
  }
}

// Each channel count, for widths around the pixels a vector holds; nothing past the row is
// written.
TEST_P(ResizeKernelsOnEveryTarget, SpreadGivesTheReferenceLanes) {
  const ResizeKernels& set = kernels();
  std::mt19937 random(17);
  std::uniform_real_distribution<float> sample(0.0f, 255.0f);
  for (unsigned channels = 1; channels <= 3; ++channels) {
    for (std::size_t width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 16u, 17u, 77u}) {
      std::vector<float> packed(width * channels + 4);
      for (float& v : packed) v = sample(random);
      std::vector<float> expected(width * 4 + 1, -1.0f), actual = expected;
      spread_reference(packed.data(), channels, width, expected.data());
      set.spread(packed.data(), channels, width, actual.data());
      ASSERT_EQ(expected, actual) << channels << " channels, " << width << " pixels";
    }
  }
}

// A group of rows at once gives each row the reference floats, whether the windows overlap,
// follow each other or come in any order, and whatever the row's length.
TEST_P(ResizeKernelsOnEveryTarget, GroupedVerticalPassGivesEachRowsOwnFloats) {
  const ResizeKernels& set = kernels();
  if (set.vertical_group_u8 == nullptr) GTEST_SKIP() << "no grouped pass on this target";
  constexpr unsigned G = kVerticalGroup;
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  const FilterBank bank = make_filter_bank(97, 13);
  using Firsts = std::array<std::uint32_t, G>;
  const std::uint32_t t = bank.taps;
  // Windows two rows apart, all at one place, in a shuffled order, a window's length apart, and
  // those in reverse.
  Firsts stepped{}, same{}, shuffled{}, apart{}, reversed{};
  for (unsigned g = 0; g < G; ++g) {
    stepped[g] = 2 * g;
    shuffled[g] = (5 * g + 3) % G;
    apart[g] = g * t;
    reversed[g] = (G - 1 - g) * t;
  }
  for (std::size_t count : kCounts) {
    const std::size_t stride = count + 5;
    std::vector<std::uint8_t> rows((t * (G + 1)) * stride);
    for (auto& v : rows) v = static_cast<std::uint8_t>(byte(random));
    for (const Firsts& firsts : {stepped, same, shuffled, apart, reversed}) {
      VerticalWindows windows;
      std::vector<std::vector<float>> own(G, std::vector<float>(count + 1, -1.0f));
      std::vector<std::vector<float>> grouped = own;
      for (unsigned g = 0; g < G; ++g) {
        windows.w[g] = &bank.weights[(4 + g % 8) * t];
        windows.first[g] = firsts[g];
        windows.n[g] = bank.count[4 + g % 8];
        windows.out[g] = grouped[g].data();
        vertical_reference(rows.data() + firsts[g] * stride, stride, windows.w[g], windows.n[g],
                           count, own[g].data());
      }
      set.vertical_group_u8(rows.data(), stride, windows, count);
      for (unsigned g = 0; g < G; ++g) {
        ASSERT_TRUE(same_floats(own[g], grouped[g]))
            << count << " samples, row " << g << " of the group, its window at " << firsts[g];
      }
    }
  }
}

// The group pass for three-channel rows gives each row the reference floats spread to four lanes
// per pixel (the fourth unspecified), for rows ending on and off its blocks of pixels; nothing
// past the row's pixels is written.
TEST_P(ResizeKernelsOnEveryTarget, GroupedRgbVerticalPassWritesTheSpreadFloats) {
  const ResizeKernels& set = kernels();
  if (set.vertical_group_rgb_u8 == nullptr) GTEST_SKIP() << "no grouped pass on this target";
  std::mt19937 random(23);
  std::uniform_int_distribution<int> byte(0, 255);
  const FilterBank bank = make_filter_bank(97, 13);
  const std::uint32_t t = bank.taps;
  for (std::size_t width : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 32u, 33u, 111u}) {
    const std::size_t count = width * 3;
    const std::size_t stride = count + 7;
    std::vector<std::uint8_t> rows((t + 3 * kVerticalGroup) * stride);
    for (auto& v : rows) v = static_cast<std::uint8_t>(byte(random));
    VerticalWindows windows;
    std::vector<std::vector<float>> spread(kVerticalGroup,
                                           std::vector<float>(width * 4 + 1, -1.0f));
    std::vector<float> packed(count);
    for (unsigned g = 0; g < kVerticalGroup; ++g) {
      windows.w[g] = &bank.weights[(4 + g % 8) * t];
      windows.first[g] = 3 * g;
      windows.n[g] = bank.count[4 + g % 8];
      windows.out[g] = spread[g].data();
    }
    set.vertical_group_rgb_u8(rows.data(), stride, windows, count);
    for (unsigned g = 0; g < kVerticalGroup; ++g) {
      vertical_reference(rows.data() + windows.first[g] * stride, stride, windows.w[g],
                         windows.n[g], count, packed.data());
      for (std::size_t x = 0; x < width; ++x) {
        for (unsigned c = 0; c < 3; ++c) {
          ASSERT_EQ(packed[3 * x + c], spread[g][4 * x + c])
              << width << " pixels, row " << g << ", pixel " << x << ", channel " << c;
        }
      }
      EXPECT_EQ(spread[g][width * 4], -1.0f) << "written past the row";
    }
  }
}

// The resampler takes the set of the best target this processor supports.
TEST(ResizeKernels, DispatchChoosesTheBestSupportedTarget) {
  const std::int64_t best = orvandel::testing::best_supported_target();
  std::cout << "resize kernels: " << hwy::TargetName(best_resize_kernels().target)
            << ", best supported: " << hwy::TargetName(best) << "\n";
  EXPECT_EQ(best_resize_kernels().target, best);
}

}  // namespace
}  // namespace orvandel::imaging

// At the top level, where the macro's `testing` is GoogleTest's.
namespace {
using orvandel::imaging::ResizeKernelsOnEveryTarget;
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(ResizeKernelsOnEveryTarget);
}  // namespace
