// The colour kernels against libjpeg: every YCbCr triple against its integer tables, and whole
// files' raw rows against the rows its scanline path decodes from the same file. The vector
// kernels run once for every target the processor supports, the portable ones beside them.
#include "imaging/decode/jpeg/jpeg_color.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "simd_test_support.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using test_files::Sampling;
// Highway's test macros name GoogleTest's namespace as seen from here.
namespace testing = ::testing;
namespace simd = orvandel::testing;

struct KernelSet {
  std::string name;
  const JpegColorKernels* kernels;
};

// The portable kernels, and the vector ones on the target the test runs for.
std::vector<KernelSet> kernel_sets() {
  return {{"portable", &portable_jpeg_color_kernels()},
          {hwy::TargetName(jpeg_color_target()), &best_jpeg_color_kernels()}};
}

// The kernels in use are those of the best target the processor supports.
TEST(JpegColorDispatch, RunsOnTheBestSupportedTarget) {
  EXPECT_EQ(jpeg_color_target(), simd::best_supported_target())
      << hwy::TargetName(jpeg_color_target());
}

HWY_BEFORE_TEST(JpegColor);

// libjpeg's conversion as it builds it: one table per term, indexed by the sample.
struct LibjpegTables {
  std::array<int, 256> cr_r, cb_b, cr_g, cb_g;
  LibjpegTables() {
    auto fix = [](double x) { return static_cast<long>(x * 65536 + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const long x = i - 128;
      cr_r[i] = static_cast<int>((fix(1.40200) * x + 32768) >> 16);
      cb_b[i] = static_cast<int>((fix(1.77200) * x + 32768) >> 16);
      cr_g[i] = static_cast<int>(-fix(0.71414) * x);
      cb_g[i] = static_cast<int>(-fix(0.34414) * x + 32768);
    }
  }
  std::uint8_t limit(int v) const { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
  void convert(int y, int cb, int cr, std::uint8_t* rgb) const {
    rgb[0] = limit(y + cr_r[cr]);
    rgb[1] = limit(y + ((cb_g[cb] + cr_g[cr]) >> 16));
    rgb[2] = limit(y + cb_b[cb]);
  }
};

TEST_P(JpegColor, ConvertsEveryTripleAsLibjpegsTables) {
  const LibjpegTables tables;
  std::vector<std::uint8_t> cb(1 << 16), cr(1 << 16), y(1 << 16), expected(3 << 16), got(3 << 16);
  for (std::size_t i = 0; i < cb.size(); ++i) {
    cb[i] = static_cast<std::uint8_t>(i);
    cr[i] = static_cast<std::uint8_t>(i >> 8);
  }
  // A sample of the lumas only under emulation.
  const int luma_step = simd::sample_only() ? 51 : 1;
  for (const auto& set : kernel_sets()) {
    for (int luma = 0; luma < 256; luma += luma_step) {
      std::fill(y.begin(), y.end(), static_cast<std::uint8_t>(luma));
      for (std::size_t i = 0; i < cb.size(); ++i)
        tables.convert(luma, cb[i], cr[i], &expected[3 * i]);
      set.kernels->h1v1({y.data(), cb.data(), cr.data(), nullptr, nullptr}, y.size(), got.data());
      ASSERT_TRUE(got == expected) << set.name << " y " << luma;
    }
  }
}

using test_files::RawPlanes;

// Rows copied right against an inaccessible page, after them or before them, so that a kernel
// reading past either end of what it may read faults, masked vector loads included.
class GuardedRows {
 public:
  static constexpr int kRows = 5;
  GuardedRows() {
    for (auto*& arena : arenas_) {
      arena = static_cast<std::uint8_t*>(
          mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
      EXPECT_NE(arena, MAP_FAILED);
      mprotect(arena, kPage, PROT_NONE);
      mprotect(arena + 2 * kPage, kPage, PROT_NONE);
    }
  }
  ~GuardedRows() {
    for (auto* arena : arenas_) munmap(arena, 3 * kPage);
  }
  GuardedRows(const GuardedRows&) = delete;
  GuardedRows& operator=(const GuardedRows&) = delete;

  const std::uint8_t* place(int slot, const std::uint8_t* row, std::size_t count, bool at_end) {
    std::uint8_t* at = arenas_[slot] + kPage + (at_end ? kPage - count : 0);
    std::memcpy(at, row, count);
    return at;
  }

 private:
  static constexpr std::size_t kPage = 4096;
  std::array<std::uint8_t*, kRows> arenas_{};
};

// Each output row from the raw rows: a 4:2:0 row's nearest chroma row is half its own, the next
// nearest the one above for an even row and below for an odd one, within the image.
std::vector<std::uint8_t> converted(const RawPlanes& raw, Sampling sampling,
                                    const JpegColorKernels& kernels, GuardedRows& guarded) {
  std::vector<std::uint8_t> rgb(std::size_t{raw.width} * raw.height * 3);
  const std::size_t chroma_rows = sampling == Sampling::s420 ? (raw.height + 1) / 2 : raw.height;
  const std::size_t chroma_width = sampling == Sampling::s444 ? raw.width : (raw.width + 1) / 2;
  const YccRowKernel kernel = sampling == Sampling::s444   ? kernels.h1v1
                              : sampling == Sampling::s422 ? kernels.h2v1
                                                           : kernels.h2v2;
  for (std::size_t r = 0; r < raw.height; ++r) {
    const std::size_t near = sampling == Sampling::s420 ? r / 2 : r;
    std::size_t far = near;
    if (sampling == Sampling::s420) {
      far = r % 2 == 0 ? (near == 0 ? 0 : near - 1) : std::min(near + 1, chroma_rows - 1);
    }
    for (const bool at_end : {false, true}) {
      const std::uint8_t* y = guarded.place(0, raw.row(0, r), raw.width, at_end);
      const std::uint8_t* cb = guarded.place(1, raw.row(1, near), chroma_width, at_end);
      const std::uint8_t* cr = guarded.place(2, raw.row(2, near), chroma_width, at_end);
      const std::uint8_t* cb_far = guarded.place(3, raw.row(1, far), chroma_width, at_end);
      const std::uint8_t* cr_far = guarded.place(4, raw.row(2, far), chroma_width, at_end);
      kernel({y, cb, cr, cb_far, cr_far}, raw.width, &rgb[r * raw.width * 3]);
    }
  }
  return rgb;
}

TEST_P(JpegColor, GivesLibjpegsRowsFromItsRawRows) {
  // Widths with a short last step and none, sizes at and past 64-pixel steps, narrow images.
  const std::vector<JDIMENSION> widths = {5,  6,  7,  8,  9,   15,  16,  17,  31,  33,  63, 64,
                                          65, 66, 67, 95, 127, 128, 129, 130, 191, 200, 257};
  const std::vector<JDIMENSION> heights = {1, 2, 3, 8, 15, 16, 17, 33};
  const auto sets = kernel_sets();
  GuardedRows guarded;
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    for (const JDIMENSION width : widths) {
      for (const JDIMENSION height : heights) {
        for (const int quality : {30, 95}) {
          const auto file = test_files::synthetic_jpeg(
              {.width = width, .height = height, .sampling = sampling, .quality = quality});
          const auto expected = test_files::libjpeg_rgb(file);
          const RawPlanes raw = test_files::libjpeg_raw_planes(file);
          for (const auto& set : sets) {
            ASSERT_TRUE(converted(raw, sampling, *set.kernels, guarded) == expected)
                << set.name << " " << test_files::name(sampling) << " " << width << "x" << height
                << " q" << quality;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
