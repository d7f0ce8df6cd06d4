// The own colour step and scan decoder against libjpeg on real photographs (4:4:4, 4:2:2 and
// 4:2:0, progressive and baseline), which the end-to-end tests' fixture builds into the folder
// named by ORVANDEL_TEST_PHOTOS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_rows.h"
#include "jpeg_scan_rows.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

namespace fs = std::filesystem;

TEST(JpegRawRowsPhotos, GiveLibjpegsRowsForRealPhotographs) {
  const char* folder = std::getenv("ORVANDEL_TEST_PHOTOS");
  ASSERT_NE(folder, nullptr);
  std::vector<fs::path> files = {fs::path(folder) / "job-a.jpg", fs::path(folder) / "job-c.jpg"};
  for (const char* sub : {"photos", "photos-baseline"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / sub)) {
      files.push_back(entry.path());
    }
  }
  ASSERT_EQ(files.size(), 20u);
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
    MemorySource source(file);
    auto opened = JpegRows::open(source);
    ASSERT_TRUE(opened) << path << ": " << opened.error();
    JpegRows& rows = *opened.value();
    const bool baseline = !test_files::progressive(file);
    const bool own_scan = baseline && test_files::own_scan_in_use();
    EXPECT_EQ(rows.own_color_step(), test_files::own_color_step_in_use(own_scan)) << path;
    const std::size_t stride = std::size_t{rows.width()} * 3;
    std::vector<std::uint8_t> ours(stride * rows.height());
    // Batches as the resampler's window asks for them: a few rows, not a multiple of 16.
    for (std::uint32_t at = 0; at < rows.height(); at += 13) {
      const std::uint32_t count = std::min(13u, rows.height() - at);
      ASSERT_TRUE(rows.read(reinterpret_cast<std::byte*>(&ours[at * stride]), stride, count))
          << path;
    }
    // The baseline photographs' rows all come from the own scan decoder, where it is in use.
    EXPECT_EQ(rows.own_scan_decoder(), own_scan) << path;
    EXPECT_TRUE(ours == test_files::libjpeg_rgb(file)) << path;
  }
}

}  // namespace
}  // namespace orvandel::imaging
