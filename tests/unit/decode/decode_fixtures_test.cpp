// Every fixture decodes to its size and pixel format, with known pixels where the format is
// lossless. The fixtures show one pattern: R = 16x, G = 20y, B = 128, A = 0 in column 0, else 255.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imaging/decode/decode.h"

namespace orvandel::imaging {
namespace {

// The sample index is (y × width + x) × channels + c, scaled to bytes by the sample size; for
// channel 0 of pixel (3, 2) in a 16-wide RGBA image, that is (2 × 16 + 3) × 4 = 140. memcpy reads
// 16- and 32-bit samples from the byte buffer without alignment or aliasing concerns.
double sample(const Image& image, std::uint32_t x, std::uint32_t y, std::size_t c) {
  const std::size_t at = (std::size_t{y} * image.width + x) * image.format.channels + c;
  switch (image.format.sample) {
    case SampleType::U8:
      return static_cast<double>(image.pixels[at]);
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, image.pixels.data() + at * 2, 2);
      return v;
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, image.pixels.data() + at * 4, 4);
      return v;
    }
  }
  // Reached only for a sample type outside the three cases.
  return 0;
}

// A probe gives the expected channel values at (x, y), compared within tolerance; the default of 0
// demands an exact match, and a negative value skips its channel.
struct Pixel {
  std::uint32_t x, y;
  std::vector<double> values;
  double tolerance = 0;
};

struct Case {
  const char* file;
  std::uint32_t width, height;
  SampleType sample;
  std::uint8_t channels;
  std::vector<Pixel> pixels;
};

constexpr double k16 = 257.0;  // 8-bit value -> 16-bit value
constexpr double kF = 1.0 / 255.0;

const std::vector<Case>& cases() {
  using enum SampleType;
  // Built once and returned by reference, so the parameterised suite and the coverage check read
  // the same table. Probes follow the pattern: (3, 2) gives R = 48, G = 40, B = 128, and lossy
  // formats get wider tolerances.
  static const std::vector<Case> all = {
      {"photo.jpg", 16, 12, U8, 3, {{8, 6, {128, 120, 128}, 12}}},
      {"grey.jpeg", 16, 12, U8, 1, {}},
      {"cmyk.jfif", 16, 12, U8, 3, {{8, 6, {128, 120, 128}, 20}}},
      {"rgba.png", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 5, {0, 100, 128, 0}}}},
      {"deep.png", 16, 12, U16, 3, {{3, 2, {48 * k16, 40 * k16, 128 * k16}}}},
      {"palette.png", 16, 12, U8, 4, {{0, 5, {-1, -1, -1, 0}}, {3, 2, {-1, -1, -1, 255}}}},
      {"anim.apng", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"frame.gif", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}, 8}, {0, 4, {-1, -1, -1, 0}}}},
      {"rgb.webp", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"alpha.webp", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 3, {-1, -1, -1, 0}}}},
      {"rgb.tif", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"float.tiff", 16, 12, F32, 3, {{3, 2, {48 * kF, 40 * kF, 128 * kF}, 1e-6}}},
      {"tiled.tiff", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}}},
      {"image.exr",
       16,
       12,
       F32,
       4,
       {{3, 2, {48 * kF, 40 * kF, 128 * kF, 1}, 1e-6}, {0, 1, {0, 20 * kF, 128 * kF, 0}, 1e-6}}},
      {"image.qoi", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 2, {0, 40, 128, 0}}}},
      {"image.tga", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"image.bmp", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"image.hdr", 16, 12, F32, 3, {{3, 2, {48 * kF, 40 * kF, 128 * kF}, 0.01}}},
      {"ascii.pbm", 16, 12, U8, 1, {{0, 0, {255}}, {1, 0, {0}}, {1, 1, {255}}}},
      {"binary.pbm", 16, 12, U8, 1, {{0, 0, {255}}, {1, 0, {0}}, {15, 11, {255}}, {14, 11, {0}}}},
      {"ascii.pgm", 16, 12, U8, 1, {{3, 2, {51}}, {15, 0, {255}}}},
      {"deep.pgm", 16, 12, U16, 1, {{3, 2, {12290}}}},
      {"ascii.ppm", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"binary.ppm", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}, {15, 11, {240, 220, 128}}}},
      {"image.pnm", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"alpha.pam", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 2, {0, 40, 128, 0}}}},
      {"icon.ico", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 2, {0, 40, 128, 0}}}},
      {"png_entry.ico", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 2, {-1, -1, -1, 0}}}},
      {"dxt1.dds", 16, 12, U8, 4, {{8, 6, {128, 120, 128, 255}, 24}}},
      {"dxt5.dds", 16, 12, U8, 4, {{8, 6, {128, 120, 128, 255}, 24}, {0, 6, {-1, -1, -1, 0}, 8}}},
      {"bc4.dds", 16, 12, U8, 1, {{5, 5, {40}}}},
      {"bc5.dds", 16, 12, U8, 3, {{5, 5, {200, 40, 0}}}},
      {"dx10_bc1.dds", 16, 12, U8, 4, {{15, 11, {255, 0, 0, 255}}}},
      {"dx10_rgba.dds", 16, 12, U8, 4, {{3, 2, {48, 40, 128, 255}}, {0, 2, {0, 40, 128, 0}}}},
      {"rgb_masks.dds", 16, 12, U8, 3, {{3, 2, {48, 40, 128}}}},
      {"image.ff",
       16,
       12,
       U16,
       4,
       {{3, 2, {48 * k16, 40 * k16, 128 * k16, 65535}}, {0, 0, {0, 0, 128 * k16, 0}}}},
  };
  return all;
}

std::string fixture(const char* name) { return std::string(ORVANDEL_FIXTURE_IMAGES) + "/" + name; }

class FixtureDecode : public testing::TestWithParam<Case> {};

TEST_P(FixtureDecode, GivesSizeFormatAndPixels) {
  const Case& c = GetParam();
  auto decoded = decode_file(fixture(c.file));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const Image& image = decoded.value();
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.format, (PixelFormat{c.sample, c.channels}));
  // Asserted before any probe, so sampling never indexes a buffer of the wrong size.
  ASSERT_EQ(image.pixels.size(), image.row_bytes() * image.height);
  for (const Pixel& p : c.pixels) {
    for (std::size_t ch = 0; ch < p.values.size(); ++ch) {
      if (p.values[ch] < 0) continue;  // a channel the format does not keep exactly
      EXPECT_NEAR(sample(image, p.x, p.y, ch), p.values[ch], p.tolerance)
          << "pixel " << p.x << "," << p.y << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExtension, FixtureDecode, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           // Test names may hold only letters, digits and underscores, so
                           // "rgba.png" becomes "rgba_png".
                           std::string name = param.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(FixtureDecode, CoversEveryDecodableExtension) {
  std::set<std::string> covered;
  // extension() keeps the dot and the case, so the set is compared against ".jpg" and the other
  // entries case-sensitively.
  for (const Case& c : cases()) covered.insert(std::filesystem::path(c.file).extension().string());
  for (const char* ext : {".jpg",  ".jpeg", ".jfif", ".png", ".apng", ".gif", ".webp", ".tif",
                          ".tiff", ".tga",  ".dds",  ".bmp", ".ico",  ".hdr", ".exr",  ".pbm",
                          ".pgm",  ".ppm",  ".pam",  ".pnm", ".qoi",  ".ff"}) {
    EXPECT_TRUE(covered.count(ext)) << ext;
  }
}

TEST(FixtureDecode, ExtensionIsMatchedWithoutRegardToCase) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "decode_case";
  std::filesystem::create_directories(dir);
  // overwrite_existing lets the copy succeed when the temp directory already holds the file from
  // an earlier run.
  std::filesystem::copy_file(fixture("photo.jpg"), dir / "PHOTO.JPG",
                             std::filesystem::copy_options::overwrite_existing);
  auto decoded = decode_file((dir / "PHOTO.JPG").string());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // The width of 16 confirms that the JPEG fixture itself was decoded.
  EXPECT_EQ(decoded.value().width, 16u);
}

}  // namespace
}  // namespace orvandel::imaging
