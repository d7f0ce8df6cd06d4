// Rows through the own baseline scan decoder against libjpeg's scanline path, byte for byte, in
// every sampling, size, quality and restart layout libjpeg writes, with its usual Huffman tables
// and with tables made for the image.
#include "imaging/decode/jpeg/jpeg_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_rows.h"
#include "jpeg_scan_rows.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using test_files::Sampling;
using test_files::Synthetic;

std::string describe(const Synthetic& spec) {
  return test_files::name(spec.sampling) + " " + std::to_string(spec.width) + "x" +
         std::to_string(spec.height) + " q" + std::to_string(spec.quality) +
         (spec.optimized ? " optimized" : "") + " restarts " + std::to_string(spec.restart_rows) +
         " rows " + std::to_string(spec.restart_mcus) + " MCUs";
}

void expect_own_rows(const Synthetic& spec, std::uint32_t batch = 13) {
  const auto file = test_files::synthetic_jpeg(spec);
  const auto own = test_files::decode_rows(file, JpegScanDecoder::Own, batch);
  ASSERT_TRUE(own.failure.empty()) << describe(spec) << ": " << own.failure;
  EXPECT_EQ(own.own_scan, test_files::own_scan_in_use()) << describe(spec);
  EXPECT_TRUE(own.rgb == test_files::libjpeg_rgb(file)) << describe(spec);
}

struct Restarts {
  unsigned rows;
  unsigned mcus;
};
constexpr Restarts kRestarts[] = {{0, 0}, {1, 0}, {0, 1}, {0, 3}, {2, 0}, {0, 7}};

TEST(JpegScan, SmallImagesGiveLibjpegsRows) {
  int n = 0;
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    // Subsampled files narrower than this keep libjpeg's colour step (jpeg_raw_rows.h).
    const JDIMENSION first_width = sampling == Sampling::s444 ? 1 : 5;
    for (JDIMENSION width = first_width; width <= 40; ++width) {
      for (JDIMENSION height = 1; height <= 40; ++height, ++n) {
        const Restarts& restarts = kRestarts[n % std::size(kRestarts)];
        expect_own_rows({width, height, sampling, 1 + n * 37 % 100, false, restarts.rows,
                         restarts.mcus, n % 2 == 1},
                        1 + n % 17);
      }
    }
  }
}

TEST(JpegScan, EveryQualityGivesLibjpegsRows) {
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    for (int quality = 1; quality <= 100; ++quality) {
      for (const bool optimized : {false, true}) {
        expect_own_rows(
            {67, 45, sampling, quality, false, 0, static_cast<unsigned>(quality % 5), optimized});
      }
    }
  }
}

TEST(JpegScan, LargerImagesWithRestartsGiveLibjpegsRows) {
  const std::pair<JDIMENSION, JDIMENSION> sizes[] = {{63, 65},  {64, 64},   {129, 31},
                                                     {255, 17}, {1023, 49}, {2001, 333}};
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    for (const auto& [width, height] : sizes) {
      for (const Restarts& restarts : kRestarts) {
        expect_own_rows({width, height, sampling, 90, false, restarts.rows, restarts.mcus,
                         restarts.mcus % 2 == 1});
      }
    }
  }
}

// A file on disk, as the batch opens it, is read whole and decoded by the own decoder too; one
// taken into a whole image keeps to libjpeg, so that its bytes are not held beside the image.
TEST(JpegScan, FileFromDiskGivesLibjpegsRows) {
  const Synthetic spec{333, 71, Sampling::s420, 85, false, 0, 4};
  const auto bytes = test_files::synthetic_jpeg(spec);
  const auto path = std::filesystem::temp_directory_path() /
                    ("jpeg-scan-test-" + std::to_string(::getpid()) + ".jpg");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  for (const bool whole : {false, true}) {
    auto source = FileSource::open(path.string());
    ASSERT_TRUE(source) << source.error();
    auto opened = JpegRows::open(*source.value());
    ASSERT_TRUE(opened) << opened.error();
    JpegRows& rows = *opened.value();
    if (whole) rows.whole_image_follows();
    std::vector<std::uint8_t> rgb(std::size_t{rows.width()} * 3 * rows.height());
    ASSERT_TRUE(rows.read(reinterpret_cast<std::byte*>(rgb.data()), std::size_t{rows.width()} * 3,
                          rows.height()));
    const bool own_scan = !whole && test_files::own_scan_in_use();
    EXPECT_EQ(rows.own_scan_decoder(), own_scan);
    EXPECT_EQ(rows.own_color_step(), test_files::own_color_step_in_use(own_scan));
    EXPECT_TRUE(rgb == test_files::libjpeg_rgb(bytes)) << (whole ? "whole" : "rows");
  }
  std::filesystem::remove(path);
}

// Files the own decoder leaves to libjpeg from the start.
TEST(JpegScan, OtherLayoutsKeepLibjpeg) {
  for (const Synthetic& spec :
       {Synthetic{40, 40, Sampling::s420, 90, true}, Synthetic{40, 40, Sampling::s440}}) {
    const auto file = test_files::synthetic_jpeg(spec);
    const auto own = test_files::decode_rows(file, JpegScanDecoder::Own);
    EXPECT_FALSE(own.own_scan) << describe(spec);
    EXPECT_TRUE(own.rgb == test_files::libjpeg_rgb(file)) << describe(spec);
  }
}

}  // namespace
}  // namespace orvandel::imaging
