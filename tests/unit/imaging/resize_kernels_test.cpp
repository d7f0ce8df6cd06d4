#include "imaging/resize/resize_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "imaging/resize/filter_bank.h"

namespace orvandel::imaging {
namespace {

// The vector kernels must compute what the portable ones do, up to float rounding, for every
// sample type, channel count and window shape; both sets run here when the processor has AVX2.
TEST(ResizeKernels, VectorSetAgreesWithThePortableOne) {
  const ResizeKernels* fast = avx2_resize_kernels();
  if (!fast) GTEST_SKIP() << "no AVX2 on this processor";
  const ResizeKernels& plain = portable_resize_kernels();
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{97, 13},
                          {13, 97},
                          {50, 49},
                          {1, 3},
                          {40, 13},
                          {100, 30},
                          {64, 9}}) {
    const FilterBank bank = make_filter_bank(from, to);
    // Vertical: `bank.taps` rows of 77 samples (not a multiple of the vector width).
    const std::size_t count = 77;
    std::vector<std::uint8_t> rows8(bank.taps * count);
    for (auto& v : rows8) v = static_cast<std::uint8_t>(byte(random));
    std::vector<std::uint16_t> rows16(rows8.begin(), rows8.end());
    std::vector<float> rowsf(rows8.begin(), rows8.end());
    for (std::uint32_t j = 0; j < to; ++j) {
      const float* w = &bank.weights[j * bank.taps];
      std::vector<float> a(count), b(count);
      plain.vertical_u8(rows8.data(), count, w, bank.count[j], count, a.data());
      fast->vertical_u8(rows8.data(), count, w, bank.count[j], count, b.data());
      for (std::size_t i = 0; i < count; ++i) ASSERT_NEAR(a[i], b[i], 1e-3);
      plain.vertical_u16(rows16.data(), count, w, bank.count[j], count, a.data());
      fast->vertical_u16(rows16.data(), count, w, bank.count[j], count, b.data());
      for (std::size_t i = 0; i < count; ++i) ASSERT_NEAR(a[i], b[i], 1e-3);
      plain.vertical_f32(rowsf.data(), count, w, bank.count[j], count, a.data());
      fast->vertical_f32(rowsf.data(), count, w, bank.count[j], count, b.data());
      for (std::size_t i = 0; i < count; ++i) ASSERT_NEAR(a[i], b[i], 1e-3);
    }
    // Horizontal: one row of `from` four-lane pixels plus the slack.
    std::vector<float> row(from * 4 + row_slack(bank), 0.0f);
    for (std::size_t i = 0; i < from * 4; ++i) row[i] = static_cast<float>(byte(random));
    for (unsigned channels = 1; channels <= 4; ++channels) {
      std::vector<std::uint8_t> a8(to * channels), b8(to * channels);
      plain.horizontal_u8(row.data(), bank, channels, a8.data());
      fast->horizontal_u8(row.data(), bank, channels, b8.data());
      for (std::size_t i = 0; i < a8.size(); ++i) ASSERT_NEAR(a8[i], b8[i], 1);
      std::vector<std::uint16_t> a16(to * channels), b16(to * channels);
      plain.horizontal_u16(row.data(), bank, channels, a16.data());
      fast->horizontal_u16(row.data(), bank, channels, b16.data());
      for (std::size_t i = 0; i < a16.size(); ++i) ASSERT_NEAR(a16[i], b16[i], 1);
      std::vector<float> af(to * channels), bf(to * channels);
      plain.horizontal_f32(row.data(), bank, channels, af.data());
      fast->horizontal_f32(row.data(), bank, channels, bf.data());
      for (std::size_t i = 0; i < af.size(); ++i) ASSERT_NEAR(af[i], bf[i], 1e-3);
    }
  }
}

// The AVX-512 vertical pass sums each sample's taps in the AVX2 loop's order with the same fused
// multiply-adds: the floats, and so the output bytes, are the same, whatever the row's length
// against the two vector widths. Samples past `count` must stay untouched.
TEST(ResizeKernels, Avx512VerticalPassGivesTheAvx2Floats) {
  const ResizeKernels* wide = avx512_resize_kernels();
  const ResizeKernels* avx2 = avx2_resize_kernels();
  if (!wide || !avx2) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 random(11);
  std::uniform_int_distribution<int> sample(0, 65535);
  const FilterBank bank = make_filter_bank(97, 13);
  for (std::size_t count : {1u, 7u, 15u, 16u, 17u, 31u, 63u, 64u, 65u, 77u, 130u, 200u}) {
    const std::size_t stride = count + 3;
    std::vector<std::uint16_t> rows16(bank.taps * stride);
    for (auto& v : rows16) v = static_cast<std::uint16_t>(sample(random));
    std::vector<std::uint8_t> rows8(rows16.size());
    std::vector<float> rowsf(rows16.size());
    for (std::size_t i = 0; i < rows16.size(); ++i) {
      rows8[i] = static_cast<std::uint8_t>(rows16[i]);
      rowsf[i] = static_cast<float>(rows16[i]) / 255.0f;
    }
    for (std::uint32_t j = 0; j < 13; ++j) {
      const float* w = &bank.weights[j * bank.taps];
      const std::uint32_t n = bank.count[j];
      std::vector<float> a(count + 1, -1.0f), b(count + 1, -1.0f);
      avx2->vertical_u8(rows8.data(), stride, w, n, count, a.data());
      wide->vertical_u8(rows8.data(), stride, w, n, count, b.data());
      ASSERT_EQ(a, b) << "u8, " << count << " samples, row " << j;
      avx2->vertical_u16(rows16.data(), stride, w, n, count, a.data());
      wide->vertical_u16(rows16.data(), stride, w, n, count, b.data());
      ASSERT_EQ(a, b) << "u16, " << count << " samples, row " << j;
      avx2->vertical_f32(rowsf.data(), stride, w, n, count, a.data());
      wide->vertical_f32(rowsf.data(), stride, w, n, count, b.data());
      ASSERT_EQ(a, b) << "f32, " << count << " samples, row " << j;
      EXPECT_EQ(b[count], -1.0f);
    }
  }
}

// The AVX-512 horizontal pass adds each pixel's taps as the AVX2 pass does: the same samples
// for every window stride (4 to 32 taps and the wider ones it hands over), channel count and
// width against the four pixels it makes at once; nothing past the row's last sample is written.
// Sixteen-bit sums near the top of their range round to a 256th, so that a sum added in any other
// order lands on the other side of a half now and then.
TEST(ResizeKernels, Avx512HorizontalPassGivesTheAvx2Samples) {
  const ResizeKernels* wide = avx512_resize_kernels();
  const ResizeKernels* avx2 = avx2_resize_kernels();
  if (!wide || !avx2) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 random(13);
  std::uniform_real_distribution<float> sample(30000.0f, 70000.0f);
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{13, 13},
                          {10, 17},
                          {97, 45},
                          {97, 31},
                          {97, 25},
                          {97, 21},
                          {97, 18},
                          {97, 15},
                          {97, 14},
                          {97, 13},
                          {200, 19},
                          {7, 1},
                          {30, 2}}) {
    const FilterBank bank = make_filter_bank(from, to);
    for (int rows = 0; rows < 40; ++rows) {
      std::vector<float> row(from * 4 + row_slack(bank), 0.0f);
      for (std::size_t i = 0; i < from * 4; ++i) row[i] = sample(random);
      std::vector<float> bytes_row = row;
      for (float& v : bytes_row) v /= 256.0f;
      for (unsigned channels = 1; channels <= 4; ++channels) {
        const std::size_t count = std::size_t{to} * channels;
        std::vector<std::uint8_t> a8(count + 1, 7), b8(count + 1, 7);
        avx2->horizontal_u8(bytes_row.data(), bank, channels, a8.data());
        wide->horizontal_u8(bytes_row.data(), bank, channels, b8.data());
        ASSERT_EQ(a8, b8) << "u8, " << from << " to " << to << ", " << channels << " channels";
        std::vector<std::uint16_t> a16(count + 1, 7), b16(count + 1, 7);
        avx2->horizontal_u16(row.data(), bank, channels, a16.data());
        wide->horizontal_u16(row.data(), bank, channels, b16.data());
        ASSERT_EQ(a16, b16) << "u16, " << from << " to " << to << ", " << channels << " channels";
        EXPECT_EQ(b8[count], 7);
        EXPECT_EQ(b16[count], 7);
      }
    }
  }
}

// The horizontal pass over a group of rows gives each row its own pass's samples, for every
// window stride and channel count, and over widths that end inside a block of four pixels.
TEST(ResizeKernels, GroupedHorizontalPassGivesEachRowsOwnSamples) {
  const ResizeKernels& best = best_resize_kernels();
  if (!best.horizontal_group_u8) GTEST_SKIP() << "no grouped pass on this processor";
  static_assert(kHorizontalGroup == 4);
  std::mt19937 random(19);
  std::uniform_real_distribution<float> sample(-3.0f, 260.0f);
  for (auto [from, to] : {std::pair<std::uint32_t, std::uint32_t>{13, 13},
                          {97, 45},
                          {97, 25},
                          {97, 14},
                          {97, 13},
                          {200, 19},
                          {7, 1},
                          {30, 2},
                          {30, 3}}) {
    const FilterBank bank = make_filter_bank(from, to);
    std::vector<std::vector<float>> rows(4, std::vector<float>(from * 4 + row_slack(bank), 0.0f));
    for (auto& row : rows)
      for (std::size_t i = 0; i < from * 4; ++i) row[i] = sample(random);
    const float* const spread[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    for (unsigned channels = 1; channels <= 4; ++channels) {
      const std::size_t count = std::size_t{to} * channels;
      std::vector<std::vector<std::uint8_t>> own(4, std::vector<std::uint8_t>(count + 1, 7));
      std::vector<std::vector<std::uint8_t>> grouped = own;
      for (unsigned g = 0; g < 4; ++g) best.horizontal_u8(spread[g], bank, channels, own[g].data());
      std::uint8_t* const outs[4] = {grouped[0].data(), grouped[1].data(), grouped[2].data(),
                                     grouped[3].data()};
      best.horizontal_group_u8(spread, bank, channels, outs);
      for (unsigned g = 0; g < 4; ++g) {
        ASSERT_EQ(own[g], grouped[g])
            << from << " to " << to << ", " << channels << " channels, row " << g;
      }
    }
  }
}

// Every set spreads a packed row as the portable copy does, for each channel count and for widths
// around the four pixels the AVX-512 spread moves at once; nothing past the row is written.
TEST(ResizeKernels, SpreadGivesThePortableLanes) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> sample(0.0f, 255.0f);
  for (const ResizeKernels* set : {avx2_resize_kernels(), avx512_resize_kernels()}) {
    if (set == nullptr) continue;
    for (unsigned channels = 1; channels <= 3; ++channels) {
      for (std::size_t width : {1u, 3u, 4u, 5u, 8u, 13u, 16u, 77u}) {
        std::vector<float> packed(width * channels + 4);
        for (float& v : packed) v = sample(random);
        std::vector<float> plain(width * 4 + 1, -1.0f), spread = plain;
        portable_resize_kernels().spread(packed.data(), channels, width, plain.data());
        set->spread(packed.data(), channels, width, spread.data());
        ASSERT_EQ(plain, spread) << channels << " channels, " << width << " pixels";
      }
    }
  }
}

// A group of rows at once gives each row's floats as its own pass does, whether the windows
// overlap, follow each other or come in any order, and whatever the row's length.
TEST(ResizeKernels, GroupedVerticalPassGivesEachRowsOwnFloats) {
  const ResizeKernels& best = best_resize_kernels();
  if (!best.vertical_group_u8) GTEST_SKIP() << "no grouped pass on this processor";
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
  for (std::size_t count : {1u, 17u, 63u, 64u, 65u, 130u, 333u}) {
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
        best.vertical_u8(rows.data() + firsts[g] * stride, stride, windows.w[g], windows.n[g],
                         count, own[g].data());
      }
      best.vertical_group_u8(rows.data(), stride, windows, count);
      for (unsigned g = 0; g < G; ++g) {
        ASSERT_EQ(own[g], grouped[g])
            << count << " samples, row " << g << " of the group, its window at " << firsts[g];
      }
    }
  }
}

// The group pass for three-channel rows gives each row the floats of its packed pass, spread to
// four lanes per pixel (the fourth unspecified), for rows ending on and off its blocks of
// sixteen pixels; nothing past the row's pixels is written.
TEST(ResizeKernels, GroupedRgbVerticalPassWritesTheSpreadFloats) {
  const ResizeKernels& best = best_resize_kernels();
  if (!best.vertical_group_rgb_u8) GTEST_SKIP() << "no three-channel group pass on this processor";
  std::mt19937 random(23);
  std::uniform_int_distribution<int> byte(0, 255);
  const FilterBank bank = make_filter_bank(97, 13);
  const std::uint32_t t = bank.taps;
  for (std::size_t width : {1u, 15u, 16u, 17u, 32u, 111u}) {
    const std::size_t count = width * 3;
    const std::size_t stride = count + 7;
    std::vector<std::uint8_t> rows((t + 3 * kVerticalGroup) * stride);
    for (auto& v : rows) v = static_cast<std::uint8_t>(byte(random));
    VerticalWindows packed_windows, spread_windows;
    std::vector<std::vector<float>> packed(kVerticalGroup, std::vector<float>(count + 4, 0.0f));
    std::vector<std::vector<float>> spread(kVerticalGroup,
                                           std::vector<float>(width * 4 + 1, -1.0f));
    for (unsigned g = 0; g < kVerticalGroup; ++g) {
      for (VerticalWindows* windows : {&packed_windows, &spread_windows}) {
        windows->w[g] = &bank.weights[(4 + g % 8) * t];
        windows->first[g] = 3 * g;
        windows->n[g] = bank.count[4 + g % 8];
      }
      packed_windows.out[g] = packed[g].data();
      spread_windows.out[g] = spread[g].data();
    }
    best.vertical_group_u8(rows.data(), stride, packed_windows, count);
    best.vertical_group_rgb_u8(rows.data(), stride, spread_windows, count);
    for (unsigned g = 0; g < kVerticalGroup; ++g) {
      for (std::size_t x = 0; x < width; ++x) {
        for (unsigned c = 0; c < 3; ++c) {
          ASSERT_EQ(packed[g][3 * x + c], spread[g][4 * x + c])
              << width << " pixels, row " << g << ", pixel " << x << ", channel " << c;
        }
      }
      EXPECT_EQ(spread[g][width * 4], -1.0f);
    }
  }
}

TEST(ResizeKernels, FloatRowsKeepInfinityOutOfNeighbouringWindows) {
  // An infinite sample just past a window must not reach it through zero padding weights.
  const FilterBank bank = make_filter_bank(16, 16);
  std::vector<float> row(16 * 4 + row_slack(bank), 1.0f);
  for (int c = 0; c < 4; ++c) row[15 * 4 + c] = INFINITY;
  std::vector<float> out(16 * 4);
  best_resize_kernels().horizontal_f32(row.data(), bank, 4, out.data());
  int checked = 0;
  for (std::uint32_t x = 0; x < 16; ++x) {
    if (bank.first[x] + bank.count[x] > 15) continue;
    EXPECT_NEAR(out[x * 4], 1.0f, 1e-5) << x;
    checked += bank.count[x] % 4 != 0;
  }
  EXPECT_GT(checked, 0) << "no window with zero padding was checked";
}

}  // namespace
}  // namespace orvandel::imaging
