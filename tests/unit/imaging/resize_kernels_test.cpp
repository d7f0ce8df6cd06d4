#include "imaging/resize_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/filter_bank.h"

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

// Two rows at once give each row's floats as its own pass does, whether the windows overlap,
// follow each other or come in either order, and whatever the row's length.
TEST(ResizeKernels, PairedVerticalPassGivesEachRowsOwnFloats) {
  const ResizeKernels& best = best_resize_kernels();
  if (!best.vertical_pair_u8) GTEST_SKIP() << "no paired pass on this processor";
  std::mt19937 random(5);
  std::uniform_int_distribution<int> byte(0, 255);
  const FilterBank bank = make_filter_bank(97, 13);
  struct Windows {
    std::uint32_t first0, first1;
  };
  for (std::size_t count : {1u, 17u, 63u, 64u, 65u, 130u, 333u}) {
    const std::size_t stride = count + 5;
    std::vector<std::uint8_t> rows((bank.taps * 3) * stride);
    for (auto& v : rows) v = static_cast<std::uint8_t>(byte(random));
    for (Windows windows : {Windows{0, 2}, Windows{0, 0}, Windows{3, 0}, Windows{0, bank.taps},
                            Windows{1, 2 * bank.taps}}) {
      const float* w0 = &bank.weights[5 * bank.taps];
      const float* w1 = &bank.weights[6 * bank.taps];
      const std::uint32_t n0 = bank.count[5], n1 = bank.count[6];
      std::vector<float> a0(count + 1, -1.0f), a1(a0), b0(a0), b1(a0);
      best.vertical_u8(rows.data() + windows.first0 * stride, stride, w0, n0, count, a0.data());
      best.vertical_u8(rows.data() + windows.first1 * stride, stride, w1, n1, count, a1.data());
      best.vertical_pair_u8(rows.data(), stride, w0, windows.first0, n0, w1, windows.first1, n1,
                            count, b0.data(), b1.data());
      ASSERT_EQ(a0, b0) << count << " samples, windows at " << windows.first0 << ", "
                        << windows.first1;
      ASSERT_EQ(a1, b1) << count << " samples, windows at " << windows.first0 << ", "
                        << windows.first1;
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
