// The own JPEG encoder against libjpeg on real photographs, which the end-to-end tests' fixture
// builds into the folder named by ORVANDEL_TEST_PHOTOS, once on every Highway target this
// processor runs.
#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <cstdlib>
#include <string>

#include "encoded_bytes.h"
#include "imaging/decode/decode.h"
#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_own.h"

// Outside the program's namespace, whose own `testing` would hide GoogleTest's from Highway's
// test macros.
namespace {

using orvandel::imaging::decode_file;
using orvandel::imaging::encode_jpeg_libjpeg;
using orvandel::imaging::encode_jpeg_own;
using orvandel::imaging::jpeg_own_encoder_target;
using orvandel::imaging::testing::encoded;

HWY_BEFORE_TEST(JpegEncoderPhotos);

TEST_P(JpegEncoderPhotos, WritesLibjpegsBytesForRealPhotographs) {
  ASSERT_EQ(jpeg_own_encoder_target(), GetParam()) << "the target under test must be the one run";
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
      const auto ours = encoded(encode_jpeg_own, image.value(), quality);
      const auto theirs = encoded(encode_jpeg_libjpeg, image.value(), quality);
      EXPECT_EQ(ours.size(), theirs.size()) << name << " quality " << quality;
      EXPECT_TRUE(ours == theirs) << name << " quality " << quality;
    }
  }
}

}  // namespace
