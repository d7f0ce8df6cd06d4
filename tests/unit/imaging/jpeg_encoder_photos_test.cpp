// The own JPEG encoder against libjpeg on real photographs, which the end-to-end tests' fixture
// builds into the folder named by ORVANDEL_TEST_PHOTOS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "encoded_bytes.h"
#include "imaging/decode/decode.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_avx512.h"
#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"

namespace orvandel::imaging {
namespace {

using testing::encoded;

TEST(JpegEncoderPhotos, WritesLibjpegsBytesForRealPhotographs) {
  ASSERT_TRUE(jpeg_avx512_usable()) << "the own encoder must be the one under test";
  const char* folder = std::getenv("ORVANDEL_TEST_PHOTOS");
  ASSERT_NE(folder, nullptr);
  // Sizes that end in partial blocks both ways, an RGBA source, a progressive original.
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"job-a.jpg", {1, 50, 85, 100}},
      {"job-d.png", {85}},
      {"photos/Dragonfly_by_Bolly.jpg", {80}},
  };
  for (const auto& [name, qualities] : cases) {
    auto image = decode_file(std::string(folder) + "/" + name);
    ASSERT_TRUE(image) << name << ": " << image.error();
    for (int quality : qualities) {
      const auto ours = encoded(encode_jpeg, image.value(), quality);
      const auto theirs = encoded(encode_jpeg_libjpeg, image.value(), quality);
      EXPECT_EQ(ours.size(), theirs.size()) << name << " quality " << quality;
      EXPECT_TRUE(ours == theirs) << name << " quality " << quality;
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
