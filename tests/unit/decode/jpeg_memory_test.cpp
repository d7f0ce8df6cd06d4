// libjpeg's own buffers come from the batch's pool: a progressive file's coefficient set is
// taken once per batch, not once per image.
#include <gtest/gtest.h>

#include "imaging/decode/decode.h"
#include "imaging/memory/buffer_pool.h"
#include "jpeg_files.h"

namespace orvandel::imaging {
namespace {

TEST(JpegMemory, ASecondDecodeOfTheSameSizeTakesNothingFresh) {
  // A progressive file, whose decode holds every coefficient of the image at once.
  const auto file = test_files::jpeg_file(test_files::Scans::Progressive, 1200, 800);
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
