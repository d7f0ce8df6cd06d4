/*
 * Checks that row_to_rgb8 and row_to_rgba8 turn one row of each sample type and channel count into
 * 8-bit RGB and RGBA. Each case pairs a one-row image with both expected byte rows. The loop
 * converts row 0 into buffers of width*3 and width*4 bytes, compares them with the expected rows
 * and names any failing case.
 */
#include "imaging/convert.h"

#include <gtest/gtest.h>

#include <limits>

#include "image_builders.h"

namespace orvandel::imaging {
namespace {

using testing::make_image;

struct ConvertCase {
  const char* name;
  Image image;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> rgba;
};

TEST(Convert, EveryFormatToRgbAndRgba) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expectations fix the scaling rules. 16-bit samples go as 32896 = 128*257 to 128 and 257 to
  // 1. Float 0.5 gives 0.5*255 = 127.5, rounded to 128. Out-of-range floats are clamped first, and
  // a NaN alpha becomes 0.
  ConvertCase cases[] = {
      {"grey is repeated",
       make_image(2, 1, SampleType::U8, 1, std::vector<std::uint8_t>{9, 200}),
       {9, 9, 9, 200, 200, 200},
       {9, 9, 9, 255, 200, 200, 200, 255}},
      {"grey+alpha",
       make_image(1, 1, SampleType::U8, 2, std::vector<std::uint8_t>{50, 7}),
       {50, 50, 50},
       {50, 50, 50, 7}},
      {"RGB gains an opaque alpha",
       make_image(1, 1, SampleType::U8, 3, std::vector<std::uint8_t>{1, 2, 3}),
       {1, 2, 3},
       {1, 2, 3, 255}},
      {"RGBA alpha is dropped, not blended",
       make_image(1, 1, SampleType::U8, 4, std::vector<std::uint8_t>{10, 20, 30, 0}),
       {10, 20, 30},
       {10, 20, 30, 0}},
      {"16-bit samples are scaled",
       make_image(1, 1, SampleType::U16, 4, std::vector<std::uint16_t>{65535, 32896, 0, 257}),
       {255, 128, 0},
       {255, 128, 0, 1}},
      {"floats are clamped to 0..1 and scaled",
       make_image(1, 1, SampleType::F32, 4, std::vector<float>{-1.0f, 0.5f, 7.0f, nan}),
       {0, 128, 255},
       {0, 128, 255, 0}},
      {"float grey",
       make_image(1, 1, SampleType::F32, 1, std::vector<float>{1.0f}),
       {255, 255, 255},
       {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> rgb(c.image.width * 3), rgba(c.image.width * 4);
    row_to_rgb8(c.image, 0, rgb.data());
    row_to_rgba8(c.image, 0, rgba.data());
    EXPECT_EQ(rgb, c.rgb) << c.name;
    EXPECT_EQ(rgba, c.rgba) << c.name;
  }
}

}  // namespace
}  // namespace orvandel::imaging
