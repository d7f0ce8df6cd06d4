/*
 * Checks the AVX-512 JPEG encoder against libjpeg. encode_jpeg must pick it exactly where the
 * processor reports every needed AVX-512 and BMI feature. Where it is usable, it must write
 * byte-identical files across many sizes, qualities, contents and channel counts, convert a 16-bit
 * grey+alpha image the same way, and fail with the same sink text on a full disk. Each test skips
 * where jpeg_avx512_usable is false.
 */
#include "imaging/encode/jpeg/jpeg_encoder_avx512.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "encoded_bytes.h"
#include "failing_sink.h"
#include "image_builders.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"

namespace orvandel::imaging {
namespace {

using testing::encoded;
using testing::make_image;

// The processor's own answer, asked apart from the encoder's choice.
bool processor_has_avx512() {
  // Queries the processor through the compiler builtin, apart from the encoder's own detection, so
  // the first test can compare the two answers.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

enum class Content { Noise, Gradient, Extremes };

// Noise makes long codes and every run length; gradients make long zero runs and small DC
// steps; samples of only 0 and 255 in blocks of both reach the ends of every clamp and of the
// DCT's 16-bit range.
Image rgb_image(std::uint32_t width, std::uint32_t height, Content content, std::uint8_t channels) {
  std::vector<std::uint8_t> s(std::size_t{width} * height * channels);
  // Seeded from the size, so each image is the same on every run and both encoders see identical
  // input.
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
            // max(width, 2) keeps the divisor at 2 or more for one-pixel-wide images.
            v = static_cast<std::uint8_t>((x * 255 / std::max(width, 2u) + y * (c + 1)) % 256);
            break;
          case Content::Extremes:
            // Channel 0 is 255 in every 8x8 block whose block coordinates sum to a multiple of 3,
            // such as (0,0) and (1,2). Each further channel shifts the pattern by one block, and
            // about one sample in eight is set to 255 at random.
            v = ((x / 8 + y / 8 + c) % 3 == 0 || (random() & 7) == 0) ? 255 : 0;
            break;
        }
      }
  return make_image(width, height, SampleType::U8, channels, s);
}

TEST(JpegEncoderAvx512, IsTheEncoderInUseWhereTheProcessorHasAvx512) {
  EXPECT_EQ(jpeg_avx512_usable(), processor_has_avx512());
  if (!processor_has_avx512()) GTEST_SKIP() << "no AVX-512 here: libjpeg encodes";
}

TEST(JpegEncoderAvx512, WritesLibjpegsBytesForEverySizeQualityAndContent) {
  if (!jpeg_avx512_usable()) GTEST_SKIP() << "no AVX-512 here: libjpeg encodes";
  // Sizes include partial 8x8 blocks in either direction, single-pixel rows and columns, and exact
  // multiples of 8.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1},   {7, 9},  {8, 8},   {9, 17},  {64, 1},  {1, 64}, {15, 16},
      {16, 15}, {17, 8}, {31, 33}, {33, 31}, {47, 23}, {257, 9}};
  const int qualities[] = {1, 2, 24, 25, 50, 51, 75, 85, 95, 99, 100};
  for (auto [width, height] : sizes)
    for (Content content : {Content::Noise, Content::Gradient, Content::Extremes})
      for (std::uint8_t channels : {std::uint8_t{3}, std::uint8_t{4}}) {
        const Image image = rgb_image(width, height, content, channels);
        for (int quality : qualities) {
          ASSERT_EQ(encoded(encode_jpeg, image, quality),
                    encoded(encode_jpeg_libjpeg, image, quality))
              << width << "x" << height << " content " << static_cast<int>(content) << " channels "
              << int{channels} << " quality " << quality;
        }
      }
}

TEST(JpegEncoderAvx512, ConvertsOtherPixelFormatsAsLibjpegsPathDoes) {
  if (!jpeg_avx512_usable()) GTEST_SKIP() << "no AVX-512 here: libjpeg encodes";
  std::vector<std::uint16_t> deep(19 * 11 * 2);
  for (std::size_t i = 0; i < deep.size(); ++i)
    deep[i] = static_cast<std::uint16_t>(i * 2654435761u);
  const Image image = make_image(19, 11, SampleType::U16, 2, deep);
  EXPECT_EQ(encoded(encode_jpeg, image, 80), encoded(encode_jpeg_libjpeg, image, 80));
}

// A full disk fails the item with the sink's text after the same 8 KiB pieces libjpeg sends.
TEST(JpegEncoderAvx512, AWriteErrorFailsWithTheSinksText) {
  if (!jpeg_avx512_usable()) GTEST_SKIP() << "no AVX-512 here: libjpeg encodes";
  const Image image = rgb_image(300, 200, Content::Noise, 3);
  // 8191 and 8192 straddle the 8 KiB piece size, so the write that fails is either the very first
  // or a later one.
  for (std::size_t room :
       {std::size_t{0}, std::size_t{8191}, std::size_t{8192}, std::size_t{40000}}) {
    testing::FailingSink ours(room), theirs(room);
    auto a = encode_jpeg(image, 90, ours);
    auto b = encode_jpeg_libjpeg(image, 90, theirs);
    ASSERT_FALSE(a) << room;
    ASSERT_FALSE(b) << room;
    EXPECT_EQ(a.error(), "No space left on device (os error 28)");
    EXPECT_EQ(a.error(), b.error());
  }
}

}  // namespace
}  // namespace orvandel::imaging
