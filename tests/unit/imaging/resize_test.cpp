/*
 * Tests resize_lanczos3 on U8, U16 and F32 images of one to four channels. It checks that constant
 * images stay constant at every size in kSizes, that small one-dimensional cases give known or
 * symmetric results, and that equal sizes copy the pixels. It also checks that a zero width gives
 * an empty image and that oversized targets fail with an error naming the budget. Filter banks
 * handed out by shared_filter_bank are distinct before a FilterBankCache is constructed and shared
 * after, and resizes give the same pixels either way.
 */
#include "imaging/resize/resize.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "image_builders.h"
#include "imaging/resize/filter_bank.h"

namespace orvandel::imaging {
namespace {

using testing::make_image;
using testing::pattern_u8;
using testing::samples_of;

// Source width and height, then target width and height.
struct SizeCase {
  std::uint32_t from_w, from_h, to_w, to_h;
};

const SizeCase kSizes[] = {
    {37, 23, 11, 7},   // shrink both ways
    {9, 5, 40, 21},    // enlarge both ways
    {30, 8, 7, 19},    // shrink x, enlarge y
    {1, 1, 5, 3},      // from a single pixel
    {64, 48, 64, 12},  // one axis unchanged
};

TEST(Resize, ConstantImageStaysConstantForEveryFormat) {
  for (const auto& size : kSizes) {
    for (std::uint8_t channels = 1; channels <= 4; ++channels) {
      // Sample count of the source, e.g. 37 x 23 x 4 = 3404 for the first size with four channels.
      const std::size_t n = std::size_t{size.from_w} * size.from_h * channels;
      struct {
        Image image;
        double value;
      } cases[] = {
          {make_image(size.from_w, size.from_h, SampleType::U8, channels,
                      std::vector<std::uint8_t>(n, 173)),
           173},
          {make_image(size.from_w, size.from_h, SampleType::U16, channels,
                      std::vector<std::uint16_t>(n, 40000)),
           40000},
          {make_image(size.from_w, size.from_h, SampleType::F32, channels,
                      std::vector<float>(n, 2.5f)),
           2.5},
      };
      for (auto& c : cases) {
        auto resized = resize_lanczos3(c.image, size.to_w, size.to_h);
        ASSERT_TRUE(resized) << resized.error();
        const Image& out = resized.value();
        EXPECT_EQ(out.width, size.to_w);
        EXPECT_EQ(out.height, size.to_h);
        EXPECT_EQ(out.format, c.image.format);
        ASSERT_EQ(out.pixels.size(),
                  std::size_t{size.to_w} * size.to_h * out.format.bytes_per_pixel());
        // Integer formats must come back exactly after rounding; floats are compared within 1e-5,
        // since a weighted sum of equal values need not land exactly on the value.
        switch (out.format.sample) {
          case SampleType::U8:
            for (auto v : samples_of<std::uint8_t>(out)) ASSERT_EQ(v, 173);
            break;
          case SampleType::U16:
            for (auto v : samples_of<std::uint16_t>(out)) ASSERT_EQ(v, 40000);
            break;
          case SampleType::F32:
            for (auto v : samples_of<float>(out)) ASSERT_NEAR(v, 2.5, 1e-5);
            break;
        }
      }
    }
  }
}

TEST(Resize, KnownOneDimensionalCases) {
  // Two samples into one: the kernel is symmetric about the centre, so the two weigh equally.
  auto halved =
      resize_lanczos3(make_image(2, 1, SampleType::U8, 1, std::vector<std::uint8_t>{10, 30}), 1, 1);
  ASSERT_TRUE(halved);
  // Equal weights give (10 + 30) / 2 = 20.
  EXPECT_EQ(samples_of<std::uint8_t>(halved.value()), std::vector<std::uint8_t>{20});

  // Same for a column: the vertical pass.
  auto column = resize_lanczos3(
      make_image(1, 2, SampleType::U16, 1, std::vector<std::uint16_t>{1000, 3000}), 1, 1);
  ASSERT_TRUE(column);
  EXPECT_EQ(samples_of<std::uint16_t>(column.value()), std::vector<std::uint16_t>{2000});

  // A mirrored row resizes to a mirrored row.
  std::vector<float> ramp = {0, 1, 4, 9, 16, 16, 9, 4, 1, 0};
  auto mirrored = resize_lanczos3(make_image(10, 1, SampleType::F32, 1, ramp), 4, 1);
  ASSERT_TRUE(mirrored);
  auto m = samples_of<float>(mirrored.value());
  EXPECT_NEAR(m[0], m[3], 1e-5);
  EXPECT_NEAR(m[1], m[2], 1e-5);
  // The inner outputs sit nearer the peak of the ramp than the outer ones.
  EXPECT_GT(m[1], m[0]);

  // A step overshoots: floats keep the ringing, 8-bit samples are clamped to 0..255.
  std::vector<float> step = {0, 0, 0, 0, 1, 1, 1, 1};
  auto ringing = resize_lanczos3(make_image(8, 1, SampleType::F32, 1, step), 20, 1);
  ASSERT_TRUE(ringing);
  auto r = samples_of<float>(ringing.value());
  // Ringing dips below the lower step and rises above the upper one.
  EXPECT_LT(*std::min_element(r.begin(), r.end()), 0.0f);
  EXPECT_GT(*std::max_element(r.begin(), r.end()), 1.0f);
  auto clamped =
      resize_lanczos3(make_image(8, 1, SampleType::U8, 1,
                                 std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}),
                      20, 1);
  ASSERT_TRUE(clamped);
  auto c = samples_of<std::uint8_t>(clamped.value());
  // The ends lie on the flat parts of the step, so they keep 0 and 255.
  EXPECT_EQ(c.front(), 0);
  EXPECT_EQ(c.back(), 255);
}

TEST(Resize, SameSizeIsTheIdentityAndChannelsStaySeparate) {
  for (std::uint8_t channels = 1; channels <= 4; ++channels) {
    const Image source = pattern_u8(33, 17, channels);
    auto same = resize_lanczos3(source, 33, 17);
    ASSERT_TRUE(same);
    EXPECT_EQ(same.value().pixels, source.pixels) << int{channels};
  }
  // Each channel of an RGBA image is filtered on its own: a constant channel beside a busy one
  // stays constant.
  Image rgba = pattern_u8(40, 30, 4);
  // Byte 3 of every four-byte pixel is the alpha channel, set to 77 throughout.
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) rgba.pixels[i] = std::byte{77};
  auto resized = resize_lanczos3(rgba, 13, 9);
  ASSERT_TRUE(resized);
  auto s = samples_of<std::uint8_t>(resized.value());
  for (std::size_t i = 3; i < s.size(); i += 4) ASSERT_EQ(s[i], 77);
}

// A zero width is not an error: the height is kept and the pixel buffer is empty.
TEST(Resize, ZeroTargetGivesAnEmptyImage) {
  auto empty = resize_lanczos3(pattern_u8(8, 8, 3), 0, 5);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.value().width, 0u);
  EXPECT_EQ(empty.value().height, 5u);
  EXPECT_TRUE(empty.value().pixels.empty());
}

TEST(Resize, TargetBeyondTheBudgetFailsWithoutAllocating) {
  // 100000 x 100000 x 4 is 4e10 bytes; the second case exceeds 64 bits once multiplied by four
  // bytes per pixel, and the third is about 17 GB in a single row.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{100000, 100000},
                      {4294967295u, 4294967295u},
                      {4294967295u, 1}}) {
    auto huge = resize_lanczos3(pattern_u8(4, 4, 4), w, h);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().find("512 MiB"), std::string::npos) << huge.error();
  }
}

// A batch's cache gives the bank it made before for the same sizes, and what a fresh bank has;
// resizes that take their banks from it give what resizes without it give.
TEST(Resize, CachedFilterBanksAreSharedWithinTheirBatch) {
  const Image source = pattern_u8(97, 61, 3);
  auto uncached = resize_lanczos3(source, 31, 20);
  ASSERT_TRUE(uncached);
  // With no cache, each call builds its own bank, so the two pointers differ.
  EXPECT_NE(shared_filter_bank(97, 31), shared_filter_bank(97, 31)) << "kept with no cache";

  FilterBankCache cache;
  const auto first = shared_filter_bank(97, 31);
  const FilterBank fresh = make_filter_bank(97, 31);
  EXPECT_EQ(first->weights, fresh.weights);
  EXPECT_EQ(first->first, fresh.first);
  EXPECT_EQ(first->count, fresh.count);
  for (int i = 0; i < 2; ++i) {
    auto cached = resize_lanczos3(source, 31, 20);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached.value().pixels, uncached.value().pixels);
  }
  // Two resizes later, the cache still hands out the very bank it made first.
  EXPECT_EQ(shared_filter_bank(97, 31), first);
  // Four more sizes push the 97-to-31 bank out, as the message says the cache keeps no more than
  // four.
  for (std::uint32_t other = 1; other <= 4; ++other) shared_filter_bank(97, other);
  EXPECT_NE(shared_filter_bank(97, 31), first) << "the oldest of more than four kept";
}

}  // namespace
}  // namespace orvandel::imaging
