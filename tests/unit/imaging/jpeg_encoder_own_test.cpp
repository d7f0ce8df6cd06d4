// The own JPEG encoder against libjpeg, once on every Highway target this processor runs.
#include "imaging/encode/jpeg/jpeg_encoder_own.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>
#include <hwy/tests/hwy_gtest.h>

#include <iostream>
#include <random>
#include <string>

#include "encoded_bytes.h"
#include "failing_sink.h"
#include "image_builders.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"
#include "simd_test_support.h"

// Outside the program's namespace, whose own `testing` would hide GoogleTest's from Highway's
// test macros.
namespace {

using orvandel::imaging::encode_jpeg;
using orvandel::imaging::encode_jpeg_libjpeg;
using orvandel::imaging::encode_jpeg_own;
using orvandel::imaging::Image;
using orvandel::imaging::jpeg_own_encoder_chosen;
using orvandel::imaging::jpeg_own_encoder_target;
using orvandel::imaging::kJpegOwnEncoderTargets;
using orvandel::imaging::SampleType;
using orvandel::imaging::testing::encoded;
using orvandel::imaging::testing::FailingSink;
using orvandel::imaging::testing::make_image;

enum class Content { Noise, Gradient, Extremes };

// Noise makes long codes and every run length; gradients make long zero runs and small DC
// steps; samples of only 0 and 255 in blocks of both reach the ends of every clamp and of the
// DCT's 16-bit range.
Image rgb_image(std::uint32_t width, std::uint32_t height, Content content, std::uint8_t channels) {
  std::vector<std::uint8_t> s(std::size_t{width} * height * channels);
  std::mt19937 random(width * 131 + height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint8_t c = 0; c < channels; ++c) {
        auto& v = s[(std::size_t{y} * width + x) * channels + c];
        switch (content) {
          case Content::Noise:
            v = static_cast<std::uint8_t>(random());
            break;
          case Content::Gradient:
            v = static_cast<std::uint8_t>((x * 255 / std::max(width, 2u) + y * (c + 1)) % 256);
            break;
          case Content::Extremes:
            v = ((x / 8 + y / 8 + c) % 3 == 0 || (random() & 7) == 0) ? 255 : 0;
            break;
        }
      }
  return make_image(width, height, SampleType::U8, channels, s);
}

// Without a restriction, dispatch picks the best target this processor supports, and encode_jpeg
// uses the own encoder exactly where that target is one it beats libjpeg on.
TEST(JpegEncoderOwn, TheEncoderInUseIsTheOneTheBestSupportedTargetGives) {
  const std::int64_t best = orvandel::testing::best_supported_target();
  EXPECT_EQ(jpeg_own_encoder_target(), best) << hwy::TargetName(jpeg_own_encoder_target());
  EXPECT_EQ(jpeg_own_encoder_chosen(), (best & kJpegOwnEncoderTargets) != 0);
  std::cout << "best target " << hwy::TargetName(best) << ": "
            << (jpeg_own_encoder_chosen() ? "the own encoder" : "libjpeg") << " encodes\n";
}

// Each test below runs once per target this processor supports, named after it.
HWY_BEFORE_TEST(JpegEncoderOwnOnTarget);

TEST_P(JpegEncoderOwnOnTarget, RunsOnTheTargetUnderTest) {
  EXPECT_EQ(jpeg_own_encoder_target(), GetParam());
  EXPECT_EQ(jpeg_own_encoder_chosen(), (GetParam() & kJpegOwnEncoderTargets) != 0);
}

TEST_P(JpegEncoderOwnOnTarget, WritesLibjpegsBytesForEverySizeQualityAndContent) {
  ASSERT_EQ(jpeg_own_encoder_target(), GetParam());
  // Partial blocks both ways, rows ending within and after the widest vectors' pixels, and
  // rows of blocks that do not fill the last group transformed together.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1},  {7, 9},   {8, 8},   {9, 17},  {64, 1}, {1, 64},  {15, 16}, {16, 15},
      {17, 8}, {31, 33}, {33, 31}, {47, 23}, {65, 3}, {130, 5}, {257, 9}};
  const int qualities[] = {1, 2, 24, 25, 50, 51, 75, 85, 95, 99, 100};
  for (auto [width, height] : sizes)
    for (Content content : {Content::Noise, Content::Gradient, Content::Extremes})
      for (std::uint8_t channels : {std::uint8_t{3}, std::uint8_t{4}}) {
        const Image image = rgb_image(width, height, content, channels);
        for (int quality : qualities) {
          ASSERT_EQ(encoded(encode_jpeg_own, image, quality),
                    encoded(encode_jpeg_libjpeg, image, quality))
              << width << "x" << height << " content " << static_cast<int>(content) << " channels "
              << int{channels} << " quality " << quality;
        }
      }
}

TEST_P(JpegEncoderOwnOnTarget, ConvertsOtherPixelFormatsAsLibjpegsPathDoes) {
  std::vector<std::uint16_t> deep(19 * 11 * 2);
  for (std::size_t i = 0; i < deep.size(); ++i)
    deep[i] = static_cast<std::uint16_t>(i * 2654435761u);
  const Image image = make_image(19, 11, SampleType::U16, 2, deep);
  EXPECT_EQ(encoded(encode_jpeg_own, image, 80), encoded(encode_jpeg_libjpeg, image, 80));
  EXPECT_EQ(encoded(encode_jpeg, image, 80), encoded(encode_jpeg_libjpeg, image, 80));
}

// A full disk fails the item with the sink's text after the same 8 KiB pieces libjpeg sends.
TEST_P(JpegEncoderOwnOnTarget, AWriteErrorFailsWithTheSinksText) {
  const Image image = rgb_image(300, 200, Content::Noise, 3);
  for (std::size_t room :
       {std::size_t{0}, std::size_t{8191}, std::size_t{8192}, std::size_t{40000}}) {
    FailingSink ours(room), theirs(room);
    auto a = encode_jpeg_own(image, 90, ours);
    auto b = encode_jpeg_libjpeg(image, 90, theirs);
    ASSERT_FALSE(a) << room;
    ASSERT_FALSE(b) << room;
    EXPECT_EQ(a.error(), "No space left on device (os error 28)");
    EXPECT_EQ(a.error(), b.error());
  }
}

}  // namespace
