// The libdeflate path for common PNG layouts must give exactly what libpng gives, and hand every
// other layout to libpng unchanged, on every vector target its row filters run on.
#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode/decoders.h"
#include "imaging/decode/png/png_fast_decoder.h"
#include "imaging/decode/png/png_unfilter.h"

namespace orvandel::imaging {
namespace {

// Checks that the common-layout PNG path gives exactly libpng's pixels, using fixture files read
// whole into memory. One test fixes which fixtures decode_common_png takes, where an empty result
// means the file is passed on. A parameterized suite runs once per vector target, first asserting
// that the unfilter dispatch really sits on that target, then compares every fixture and a known
// row pattern. A last test damages image data and expects the fast path to report the CRC error
// itself.
std::vector<std::uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANDEL_FIXTURE_IMAGES) + "/" + name, std::ios::binary);
  // A missing fixture gives an empty vector rather than an error, so the fault shows up in the
  // decoders' results.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PngPaths, FastPathTakesOnlyTheCommonLayouts) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"filters_rgb_0.png", true},  {"filters_rgb_4.png", true},
      {"filters_rgba16.png", true}, {"filters_grey_alpha.png", true},
      {"grey8.png", true},          {"rgba.png", true},
      {"anim.apng", true},          {"palette.png", false},
      {"interlaced.png", false},    {"colour_key.png", false},
  };
  for (const auto& [name, fast] : cases) {
    const auto bytes = read_fixture(name);
    MemorySource source(bytes);
    std::vector<std::uint8_t> taken;
    const auto decoded = decode_common_png(source, taken);
    // has_value says whether the fast path took the file; a file it takes must then decode without
    // error.
    EXPECT_EQ(decoded.has_value(), fast) << name;
    if (decoded) {
      EXPECT_TRUE(decoded->ok()) << name << ": " << decoded->error();
    }
  }
}

class PngPathsOnEachTarget : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EachTarget, PngPathsOnEachTarget,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

TEST_P(PngPathsOnEachTarget, BothPathsGiveTheSamePixels) {
  // Without this check, every instance could run the same dispatched code, and the per-target runs
  // would test nothing new.
  ASSERT_EQ(png_unfilter_target(), GetParam());
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ORVANDEL_FIXTURE_IMAGES)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".png" && ext != ".apng") continue;
    const std::string name = entry.path().filename().string();
    const auto bytes = read_fixture(name);
    // Each decoder reads from its own source over the same bytes.
    MemorySource for_default(bytes), for_libpng(bytes);
    auto ours = decode_png(for_default);
    auto reference = decode_png_with_libpng(for_libpng);
    ASSERT_TRUE(ours.ok()) << name << ": " << ours.error();
    ASSERT_TRUE(reference.ok()) << name << ": " << reference.error();
    EXPECT_EQ(ours.value().format, reference.value().format) << name;
    EXPECT_EQ(ours.value().width, reference.value().width) << name;
    EXPECT_EQ(ours.value().height, reference.value().height) << name;
    EXPECT_TRUE(ours.value().pixels == reference.value().pixels) << name;
    ++compared;
  }
  // Keeps an empty or misplaced fixture folder from passing with nothing compared.
  EXPECT_GE(compared, 15);
}

TEST_P(PngPathsOnEachTarget, EveryRowFilterRestoresThePattern) {
  ASSERT_EQ(png_unfilter_target(), GetParam());
  for (int first = 0; first < 5; ++first) {
    const std::string name = "filters_rgb_" + std::to_string(first) + ".png";
    const auto bytes = read_fixture(name);
    MemorySource source(bytes);
    auto decoded = decode_png(source);
    ASSERT_TRUE(decoded.ok()) << name;
    const Image& image = decoded.value();
    for (std::uint32_t y = 0; y < image.height; ++y) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const std::byte* p = image.pixels.data() + y * image.row_bytes() + x * 3;
        // Red is 16 times the column and wraps past 255, so x = 17 gives 16. Green is 20 times the
        // row, and blue stays at 128.
        ASSERT_EQ(p[0], std::byte(16 * x)) << name << " " << x << "," << y;
        ASSERT_EQ(p[1], std::byte(20 * y)) << name << " " << x << "," << y;
        ASSERT_EQ(p[2], std::byte{128}) << name << " " << x << "," << y;
      }
    }
  }
}

TEST(PngPaths, CorruptImageDataFailsOnTheFastPath) {
  auto bytes = read_fixture("filters_rgba.png");
  // Flip a byte inside the IDAT payload: its CRC no longer matches.
  bytes[8 + 25 + 8 + 10] ^= 0x40;
  MemorySource source(bytes);
  std::vector<std::uint8_t> taken;
  const auto decoded = decode_common_png(source, taken);
  // The layout is still a common one, so the fast path must take the file and report the failure
  // rather than decline it.
  ASSERT_TRUE(decoded.has_value());
  ASSERT_FALSE(decoded->ok());
  EXPECT_EQ(decoded->error(), "failed to decode the PNG image: IDAT: CRC error");
}

}  // namespace
}  // namespace orvandel::imaging
