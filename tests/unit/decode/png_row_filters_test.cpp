// Row filters undone on the fast path must give what libpng gives for any filtered bytes and any
// sequence of filter types, on every vector target: runs of Paeth rows go through together, so
// runs of every length, broken by other filters at every place, are what this checks, both with
// the rows grouped and one at a time, and as the decoder chooses on each target.
#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>
#include <libdeflate.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/decode/decoders.h"
#include "imaging/decode/png/png_unfilter.h"
#include "simd_test_support.h"

namespace orvandel::imaging {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type,
               const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// Rows of random filtered bytes, each after its filter type.
struct FilteredRows {
  std::uint32_t width;
  unsigned channels;
  std::vector<std::uint8_t> bytes;
  std::size_t height() const { return bytes.size() / (std::size_t{width} * channels + 1); }
};

FilteredRows random_rows(std::uint32_t width, const std::vector<int>& filters, unsigned channels,
                         std::mt19937& random) {
  FilteredRows rows{width, channels, {}};
  for (const int filter : filters) {
    rows.bytes.push_back(static_cast<std::uint8_t>(filter));
    for (std::size_t i = 0; i < std::size_t{width} * channels; ++i)
      rows.bytes.push_back(static_cast<std::uint8_t>(random()));
  }
  return rows;
}

// An 8-bit RGB or RGBA PNG of the rows.
std::vector<std::uint8_t> png_of(const FilteredRows& rows) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
  std::vector<std::uint8_t> compressed(
      libdeflate_zlib_compress_bound(compressor, rows.bytes.size()));
  compressed.resize(libdeflate_zlib_compress(compressor, rows.bytes.data(), rows.bytes.size(),
                                             compressed.data(), compressed.size()));
  libdeflate_free_compressor(compressor);

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  put32(header, rows.width);
  put32(header, static_cast<std::uint32_t>(rows.height()));
  header.insert(header.end(), {8, static_cast<std::uint8_t>(rows.channels == 4 ? 6 : 2), 0, 0, 0});
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", compressed);
  put_chunk(png, "IEND", {});
  return png;
}

void expect_same_as_libpng(const FilteredRows& rows, const std::string& label) {
  const auto png = png_of(rows);
  MemorySource for_default(png), for_libpng(png);
  auto ours = decode_png(for_default);
  auto reference = decode_png_with_libpng(for_libpng);
  ASSERT_TRUE(ours.ok()) << label << ": " << ours.error();
  ASSERT_TRUE(reference.ok()) << label << ": " << reference.error();
  ASSERT_TRUE(ours.value().pixels == reference.value().pixels) << label;
  const auto* expected = reinterpret_cast<const std::uint8_t*>(reference.value().pixels.data());
  const std::size_t row_bytes = std::size_t{rows.width} * rows.channels;
  for (const bool grouped : {false, true}) {
    std::vector<std::uint8_t> data = rows.bytes;
    ASSERT_TRUE(
        unfilter_rows_in_place(data.data(), rows.height(), row_bytes, rows.channels, grouped));
    ASSERT_EQ(std::memcmp(data.data(), expected, rows.height() * row_bytes), 0)
        << label << (grouped ? ", grouped" : ", one row at a time");
  }
}

class PngRowFilters : public hwy::TestWithParamTarget {};
INSTANTIATE_TEST_SUITE_P(EachTarget, PngRowFilters,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         hwy::TestParamTargetName);

TEST_P(PngRowFilters, RunsOfPaethRowsMatchLibpng) {
  ASSERT_EQ(png_unfilter_target(), GetParam());
  std::mt19937 random(7);
  for (const unsigned channels : {3u, 4u}) {
    for (const std::uint32_t width : {1u, 2u, 5u, 8u, 9u, 31u, 130u}) {
      for (std::size_t height = 1; height <= 2 * kPaethGroupMaxRows + 3; ++height) {
        const std::vector<int> all_paeth(height, 4);
        expect_same_as_libpng(random_rows(width, all_paeth, channels, random),
                              "Paeth " + std::to_string(width) + "x" + std::to_string(height) +
                                  " channels " + std::to_string(channels));
      }
    }
  }
}

TEST_P(PngRowFilters, MixedFilterSequencesMatchLibpng) {
  ASSERT_EQ(png_unfilter_target(), GetParam());
  std::mt19937 random(11);
  for (const unsigned channels : {3u, 4u}) {
    for (int sample = 0; sample < 60; ++sample) {
      // Mostly Paeth, as photographs are, with every other filter breaking the runs.
      std::vector<int> filters(1 + random() % 40);
      for (int& filter : filters) filter = random() % 3 == 0 ? static_cast<int>(random() % 4) : 4;
      const auto width = static_cast<std::uint32_t>(1 + random() % 70);
      expect_same_as_libpng(
          random_rows(width, filters, channels, random),
          "sample " + std::to_string(sample) + " channels " + std::to_string(channels));
    }
  }
}

TEST(PngRowFiltersDispatch, RunsOnTheBestTargetHere) {
  EXPECT_EQ(png_unfilter_target(), orvandel::testing::best_supported_target())
      << hwy::TargetName(png_unfilter_target());
}

}  // namespace
}  // namespace orvandel::imaging
