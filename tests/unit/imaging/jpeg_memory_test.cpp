// libjpeg's own buffers come from the batch's pool: a progressive file's coefficient set is
// taken once per batch, not once per image.
#include <gtest/gtest.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstdio>
#include <vector>

#include "image_builders.h"
#include "imaging/buffer_pool.h"
#include "imaging/decode/decode.h"

namespace orvandel::imaging {
namespace {

// A progressive file, whose decode holds every coefficient of the image at once.
std::vector<std::uint8_t> progressive_jpeg(std::uint32_t width, std::uint32_t height) {
  const Image image = testing::pattern_u8(width, height, 3);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* bytes = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&cinfo, &bytes, &length);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < height) {
    auto* row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(
        image.pixels.data() + std::size_t{cinfo.next_scanline} * image.row_bytes()));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> file(bytes, bytes + length);
  std::free(bytes);
  return file;
}

TEST(JpegMemory, ASecondDecodeOfTheSameSizeTakesNothingFresh) {
  const auto file = progressive_jpeg(1200, 800);
  BufferPool pool;
  ASSERT_TRUE(decode_bytes(ImageFormat::Jpeg, file));
  const std::size_t first = pool.fresh_buffers();
  // The pixels, and libjpeg's coefficients of at least the luminance (1200 x 800 x 2 bytes).
  EXPECT_GE(first, 2u);
  const auto again = decode_bytes(ImageFormat::Jpeg, file);
  ASSERT_TRUE(again);
  EXPECT_EQ(pool.fresh_buffers(), first);
  EXPECT_EQ(again.value().width, 1200u);
}

}  // namespace
}  // namespace orvandel::imaging
