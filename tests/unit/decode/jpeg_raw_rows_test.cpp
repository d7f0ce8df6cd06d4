// JPEG rows through the own colour step against libjpeg's scanline path, byte for byte, in any
// size, sampling and scan layout, read in batches of any size.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_rows.h"
#include "jpeg_scan_rows.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using test_files::Sampling;
using test_files::Synthetic;

// The rows of a file read through JpegRows, in batches whose sizes cycle through `batches`.
std::vector<std::uint8_t> read_rows(const std::vector<std::uint8_t>& file, bool& own_step,
                                    const std::vector<std::uint32_t>& batches) {
  MemorySource source(file);
  auto opened = JpegRows::open(source);
  EXPECT_TRUE(opened) << opened.error();
  if (!opened) return {};
  JpegRows& rows = *opened.value();
  own_step = rows.own_color_step();
  const std::size_t stride = std::size_t{rows.width()} * 3;
  std::vector<std::uint8_t> rgb(stride * rows.height());
  std::uint32_t at = 0;
  for (std::size_t i = 0; at < rows.height(); ++i) {
    const std::uint32_t count = std::min(batches[i % batches.size()], rows.height() - at);
    const auto read = rows.read(reinterpret_cast<std::byte*>(&rgb[at * stride]), stride, count);
    EXPECT_TRUE(read) << read.error();
    if (!read) return {};
    at += count;
  }
  return rgb;
}

// The own step takes 4:4:4 in any size and the subsampled layouts from five pixels across, where
// libjpeg stops replicating chroma, on a target where it is the faster after the scan decoder
// the file takes.
bool takes_own_step(const Synthetic& spec) {
  const bool own_scan = !spec.progressive && test_files::own_scan_in_use();
  if (!test_files::own_color_step_in_use(own_scan) || spec.sampling == Sampling::s440) return false;
  return spec.sampling == Sampling::s444 || spec.width >= 5;
}

void expect_libjpegs_rows(const Synthetic& spec, const std::vector<std::uint32_t>& batches) {
  const auto file = test_files::synthetic_jpeg(spec);
  bool own_step = false;
  const auto ours = read_rows(file, own_step, batches);
  const std::string what = test_files::name(spec.sampling) + " " + std::to_string(spec.width) +
                           "x" + std::to_string(spec.height) + " q" + std::to_string(spec.quality) +
                           (spec.progressive ? " progressive" : "") +
                           (spec.restart_rows ? " restarts" : "");
  EXPECT_EQ(own_step, takes_own_step(spec)) << what;
  EXPECT_TRUE(ours == test_files::libjpeg_rgb(file)) << what;
}

struct Layout {
  int quality;
  bool progressive;
  unsigned restart_rows;
  std::vector<std::uint32_t> batches;
};

const Layout kLayouts[] = {
    {75, false, 0, {16}},
    {100, false, 1, {1, 7}},
    {20, true, 0, {3, 40, 2}},
    {92, true, 2, {1000}},
};

TEST(JpegRawRows, SmallImagesGiveLibjpegsRows) {
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420, Sampling::s440}) {
    for (JDIMENSION width = 1; width <= 40; ++width) {
      for (JDIMENSION height = 1; height <= 40; ++height) {
        const Layout& layout = kLayouts[(width + height) % std::size(kLayouts)];
        expect_libjpegs_rows(
            {width, height, sampling, layout.quality, layout.progressive, layout.restart_rows},
            layout.batches);
      }
    }
  }
}

TEST(JpegRawRows, ImagesNearAndPastMcuMultiplesGiveLibjpegsRows) {
  const std::pair<JDIMENSION, JDIMENSION> sizes[] = {{63, 65},  {64, 64},  {65, 63},   {127, 129},
                                                     {129, 31}, {255, 17}, {1023, 49}, {2001, 333}};
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    for (const auto& [width, height] : sizes) {
      for (const Layout& layout : kLayouts) {
        expect_libjpegs_rows(
            {width, height, sampling, layout.quality, layout.progressive, layout.restart_rows},
            layout.batches);
      }
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
