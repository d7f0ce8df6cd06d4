/*
 * Checks the PNG encoder by decoding its output with libpng's simplified API. On each vector
 * target the row filters dispatch to, several images must decode to the pixels row_to_rgba8
 * produces. Each file must hold only IHDR, IDAT and IEND chunks, with 8-bit RGBA. The other tests
 * cover an empty size and both encoders passing on a sink's write error.
 */
#include "imaging/encode/encode_png.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>
#include <png.h>

#include "failing_sink.h"
#include "image_builders.h"
#include "imaging/convert.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/png/png_filter.h"

namespace orvandel::imaging {
namespace {

using testing::FailingSink;
using testing::make_image;
using testing::pattern_u8;

std::vector<std::uint8_t> decode_rgba(const std::vector<std::byte>& file, png_uint_32& width,
                                      png_uint_32& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  // Setting format to RGBA after the header is read makes libpng convert the stored layout to
  // 8-bit RGBA. PNG_IMAGE_SIZE depends on that format, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGBA;
  width = image.width;
  height = image.height;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) << image.message;
  return out;
}

std::vector<std::string> chunk_types(const std::vector<std::byte>& file) {
  std::vector<std::string> types;
  std::size_t i = 8;
  while (i + 8 <= file.size()) {
    std::uint32_t length = 0;
    for (int k = 0; k < 4; ++k) length = length << 8 | std::to_integer<std::uint32_t>(file[i + k]);
    types.emplace_back(reinterpret_cast<const char*>(file.data() + i + 4), 4);
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so the
    // next chunk starts 12 + length bytes on. The walk begins after the 8-byte signature.
    i += 12 + length;
  }
  return types;
}

// On every vector target the row filters run on.
class EncodePngOnEachTarget : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EachTarget, EncodePngOnEachTarget,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

TEST_P(EncodePngOnEachTarget, DecodesBackToTheSamePixels) {
  ASSERT_EQ(png_filter_target(), GetParam());
  // Three 16-bit grey+alpha pixels per row, so the comparison also covers conversion from scaled
  // 16-bit samples.
  Image wide_u16 = make_image(
      3, 2, SampleType::U16, 2,
      std::vector<std::uint16_t>{0, 65535, 257, 0, 65535, 32896, 514, 1, 771, 2, 0, 65535});
  const Image cases[] = {pattern_u8(57, 31, 4), pattern_u8(40, 9, 3), pattern_u8(5, 70, 1),
                         pattern_u8(1, 1, 2), wide_u16};
  for (const auto& image : cases) {
    MemorySink sink;
    ASSERT_TRUE(encode_png(image, sink));
    png_uint_32 w = 0, h = 0;
    auto decoded = decode_rgba(sink.bytes(), w, h);
    ASSERT_EQ(w, image.width);
    ASSERT_EQ(h, image.height);
    std::vector<std::uint8_t> expected(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) row_to_rgba8(image, y, expected.data() + y * w * 4);
    EXPECT_EQ(decoded, expected) << int{image.format.channels};
    EXPECT_EQ(chunk_types(sink.bytes()), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // IHDR: bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlacing.
    const auto* ihdr = reinterpret_cast<const std::uint8_t*>(sink.bytes().data()) + 16;
    EXPECT_EQ(std::vector<std::uint8_t>(ihdr + 8, ihdr + 13),
              (std::vector<std::uint8_t>{8, 6, 0, 0, 0}));
  }
}

TEST(EncodePng, RefusesAnEmptySizeBeforeWriting) {
  Image image;
  image.width = 0;
  image.height = 4;
  MemorySink sink;
  EXPECT_FALSE(encode_png(image, sink));
  EXPECT_TRUE(sink.bytes().empty());
}

TEST(Encoders, PassOnTheSinksWriteError) {
  const Image image = pattern_u8(300, 200, 3);
  // Each room tried is expected to run out before either encoder finishes. Both must return the
  // sink's own text unchanged.
  for (std::size_t room : {0u, 100u, 9000u}) {
    FailingSink png_sink(room), jpeg_sink(room);
    auto png = encode_png(image, png_sink);
    auto jpeg = encode_jpeg(image, 90, jpeg_sink);
    ASSERT_FALSE(png);
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(png.error(), "No space left on device (os error 28)");
    EXPECT_EQ(jpeg.error(), "No space left on device (os error 28)");
  }
}

}  // namespace
}  // namespace orvandel::imaging
