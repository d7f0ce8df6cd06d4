// The own inverse DCT against libjpeg: the coefficients libjpeg reads from a file, transformed
// here, against the samples libjpeg decodes from the same file before upsampling; and blocks
// built at either side of the bound past which it must refuse. The vector code runs once for
// every target the processor supports, the portable code beside it.
#include "imaging/decode/jpeg/jpeg_idct.h"

#include <gtest/gtest.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "simd_test_support.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

namespace fs = std::filesystem;
using test_files::Sampling;
// Highway's test macros name GoogleTest's namespace as seen from here.
namespace testing = ::testing;
namespace simd = orvandel::testing;

struct Path {
  std::string name;
  bool (*idct)(const std::int16_t* blocks, std::size_t count, const std::uint16_t* quant,
               std::uint8_t* out, std::size_t stride);
};

// The portable code, and the vector code on the target the test runs for.
std::vector<Path> paths() {
  return {{"portable", portable_idct_islow_blocks},
          {hwy::TargetName(idct_target()), idct_islow_blocks}};
}

// The inverse DCT in use is that of the best target the processor supports.
TEST(JpegIdctDispatch, RunsOnTheBestSupportedTarget) {
  EXPECT_EQ(idct_target(), simd::best_supported_target()) << hwy::TargetName(idct_target());
}

HWY_BEFORE_TEST(JpegIdct);

// One component: its blocks, one row of them after another, and libjpeg's samples of them.
struct Component : test_files::ComponentBlocks {
  std::vector<std::uint8_t> samples;  // width_in_blocks * 8 wide
  std::size_t stride() const { return width_in_blocks * 8; }
};

std::vector<Component> read_coefficients(const std::vector<std::uint8_t>& file) {
  const test_files::RawPlanes raw = test_files::libjpeg_raw_planes(file);
  std::vector<Component> components;
  for (auto& blocks : test_files::libjpeg_coefficients(file)) {
    Component& component = components.emplace_back(Component{std::move(blocks), {}});
    const std::vector<std::uint8_t>& plane = raw.planes[components.size() - 1];
    component.samples.assign(
        plane.begin(), plane.begin() + static_cast<std::ptrdiff_t>(component.height_in_blocks * 8 *
                                                                   component.stride()));
  }
  return components;
}

// Each component transformed a row of blocks per call, as the decoder does.
void expect_libjpegs_samples(const std::vector<std::uint8_t>& file, const std::string& what) {
  for (const Component& component : read_coefficients(file)) {
    for (const Path& path : paths()) {
      std::vector<std::uint8_t> ours(component.samples.size());
      bool in_range = true;
      for (std::size_t row = 0; row < component.height_in_blocks; ++row) {
        in_range &= path.idct(&component.blocks[row * component.width_in_blocks * 64],
                              component.width_in_blocks, component.quant.data(),
                              &ours[row * 8 * component.stride()], component.stride());
      }
      EXPECT_TRUE(in_range) << what << ", " << path.name;
      EXPECT_TRUE(ours == component.samples) << what << ", " << path.name;
    }
  }
}

TEST_P(JpegIdct, GivesLibjpegsSamplesAtEveryQuality) {
  for (const Sampling sampling : {Sampling::s420, Sampling::s444}) {
    for (int quality = 1; quality <= 100; ++quality) {
      const auto file = test_files::synthetic_jpeg({.width = 61,
                                                    .height = 45,
                                                    .sampling = sampling,
                                                    .quality = quality,
                                                    .progressive = quality % 2 == 0});
      expect_libjpegs_samples(file, name(sampling) + " quality " + std::to_string(quality));
    }
  }
}

TEST_P(JpegIdct, GivesLibjpegsSamplesForALargerImage) {
  for (const int quality : {1, 50, 95, 100}) {
    const auto file = test_files::synthetic_jpeg({.width = 509, .height = 131, .quality = quality});
    expect_libjpegs_samples(file, "quality " + std::to_string(quality));
  }
}

// The photographs of the end-to-end tests' fixture, where they are built.
HWY_BEFORE_TEST(JpegIdctPhotos);
TEST_P(JpegIdctPhotos, GivesLibjpegsSamplesForRealPhotographs) {
  const char* folder = std::getenv("ORVANDEL_TEST_PHOTOS");
  EXPECT_EQ(paths().size(), 2u);  // the per-target fixture wants a dispatch even when skipping
  if (folder == nullptr) GTEST_SKIP() << "ORVANDEL_TEST_PHOTOS names no folder";
  std::vector<fs::path> files = {fs::path(folder) / "job-a.jpg", fs::path(folder) / "job-c.jpg"};
  for (const char* sub : {"photos", "photos-baseline"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / sub))
      files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 20u);
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    expect_libjpegs_samples({std::istreambuf_iterator<char>(in), {}}, path.string());
  }
}

// A grey file of the given blocks, written by libjpeg from the coefficients themselves.
std::vector<std::uint8_t> file_of_blocks(const std::vector<std::int16_t>& blocks,
                                         const std::array<std::uint16_t, 64>& quant) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  // Quantizers past 255 are wanted here, and libjpeg's warning of them only noise.
  errors.output_message = [](j_common_ptr) {};
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  const auto count = static_cast<JDIMENSION>(blocks.size() / 64);
  cinfo.image_width = 8 * count;
  cinfo.image_height = 8;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.optimize_coding = TRUE;
  std::array<unsigned, 64> table;
  std::copy(quant.begin(), quant.end(), table.begin());
  jpeg_add_quant_table(&cinfo, 0, table.data(), 100, FALSE);
  jvirt_barray_ptr array = (*cinfo.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                             JPOOL_IMAGE, FALSE, count, 1, 1);
  jpeg_write_coefficients(&cinfo, &array);
  JBLOCKARRAY rows =
      (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), array, 0, 1, TRUE);
  for (JDIMENSION b = 0; b < count; ++b) std::copy_n(&blocks[64 * b], 64, rows[0][b]);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// libjpeg's integer matrix of one pass: sum M[x][u] in[u] is its sum for output x, in 13
// fractional bits.
constexpr std::array<std::array<int, 8>, 8> kPass = {{
    {8192, 11363, 10703, 9633, 8192, 6437, 4433, 2260},
    {8192, 9633, 4433, -2259, -8192, -11362, -10704, -6436},
    {8192, 6437, -4433, -11362, -8192, 2261, 10704, 9633},
    {8192, 2260, -10703, -6436, 8192, 9633, -4433, -11363},
    {8192, -2260, -10703, 6436, 8192, -9633, -4433, 11363},
    {8192, -6437, -4433, 11362, -8192, -2261, 10704, -9633},
    {8192, -9633, 4433, 2259, -8192, 11362, -10704, 6436},
    {8192, -11363, 10703, -9633, 8192, -6437, 4433, -2260},
}};

// The samples, before 128 is added, of a block whose only coefficients are its top row (or left
// column), dequantized to `edge`: each column's first pass then gives 4 times its top value in
// every row (or the left column's first pass gives each row one value, which its second pass
// spreads over the row).
std::array<int, 8> edge_samples(const std::array<int, 8>& edge, bool left) {
  std::array<int, 8> samples{};
  for (std::size_t x = 0; x < 8; ++x) {
    long long sum = 0;
    for (std::size_t u = 0; u < 8; ++u)
      sum += left ? kPass[x][u] * edge[u] : 4 * kPass[x][u] * edge[u];
    if (left) sum = ((sum + 1024) >> 11) * 8192;
    samples[x] = static_cast<int>((sum + (1 << 17)) >> 18);
  }
  return samples;
}

TEST_P(JpegIdct, RefusesExactlyTheBlocksWhoseSamplesLeaveTheBound) {
  // Dequantized edges on either side of the bound, each made of +-1 coefficients and the
  // magnitudes as quantizers (libjpeg writes 16-bit quantizers where they exceed 255).
  const std::vector<std::array<int, 8>> edges = {
      {4088, 0, 0, 0, 0, 0, 0, 0},
      {4092, 0, 0, 0, 0, 0, 0, 0},
      {-4096, 0, 0, 0, 0, 0, 0, 0},
      {-4104, 0, 0, 0, 0, 0, 0, 0},
      {0, 2950, 0, 0, 0, 0, 0, 0},
      {0, 2951, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0, 0, 2953},
      {0, 0, 3000, 0, 0, 0, 0, 0},
      {-1500, 0, 0, 1874, 0, 0, 0, 0},
      {-1500, 0, 0, 1875, 0, 0, 0, 0},
      {700, 0, 0, 0, 0, 0, 0, -2445},
      {700, 0, 0, 0, 0, 0, 0, -2446},
      {-800, 0, 2525, 0, 0, 0, 0, 0},
      {-800, 0, 2526, 0, 0, 0, 0, 0},
      {300, 0, 0, 0, 0, 2734, 0, 0},
      {300, 0, 0, 0, 0, 2735, 0, 0},
      {-900, 300, -200, 100, 1500, 0, -700, 0},
  };
  std::array<bool, 4> met{};  // 511, 512, -512 and -513 as the highest or lowest sample
  for (const bool left : {false, true}) {
    for (const auto& edge : edges) {
      std::array<std::uint16_t, 64> quant;
      quant.fill(1);
      std::vector<std::int16_t> block(64);
      for (std::size_t u = 0; u < 8; ++u) {
        if (edge[u] == 0) continue;
        const std::size_t at = left ? 8 * u : u;
        quant[at] = static_cast<std::uint16_t>(std::abs(edge[u]));
        block[at] = edge[u] < 0 ? -1 : 1;
      }
      const auto samples = edge_samples(edge, left);
      const int high = *std::max_element(samples.begin(), samples.end());
      const int low = *std::min_element(samples.begin(), samples.end());
      met[0] |= high == 511;
      met[1] |= high == 512;
      met[2] |= low == -512;
      met[3] |= low == -513;
      const bool in_range = high <= 511 && low >= -512;
      const std::vector<std::uint8_t> libjpeg =
          read_coefficients(file_of_blocks(block, quant))[0].samples;
      for (const Path& path : paths()) {
        std::vector<std::uint8_t> ours(64);
        const std::string what = path.name + (left ? " left " : " top ") + std::to_string(high) +
                                 " " + std::to_string(low);
        EXPECT_EQ(path.idct(block.data(), 1, quant.data(), ours.data(), 8), in_range) << what;
        EXPECT_TRUE(!in_range || ours == libjpeg) << what;
      }
    }
  }
  EXPECT_TRUE(met[0] && met[1] && met[2] && met[3]);
}

// Products that do not fit 16 bits, among them one whose low 16 bits (all that libjpeg's vector
// code keeps) are small, and first passes past 16 bits: refused, as the samples they give are.
TEST_P(JpegIdct, RefusesProductsAndFirstPassesPast16Bits) {
  struct Case {
    std::int16_t coefficient;
    std::uint16_t quantizer;
    std::size_t at;
  };
  for (const Case& c : std::vector<Case>{{1, 32767, 0},
                                         {-1, 32768, 0},
                                         {1, 32768, 9},
                                         {2, 32769, 0},
                                         {2, 32769, 27},
                                         {-32768, 65535, 63},
                                         {2048, 4, 0},
                                         {-2048, 4, 0},
                                         {8, 1024, 1},
                                         {8, 1024, 8}}) {
    std::array<std::uint16_t, 64> quant;
    quant.fill(1);
    quant[c.at] = c.quantizer;
    std::vector<std::int16_t> block(64);
    block[c.at] = c.coefficient;
    for (const Path& path : paths()) {
      std::vector<std::uint8_t> ours(64);
      EXPECT_FALSE(path.idct(block.data(), 1, quant.data(), ours.data(), 8))
          << path.name << " " << c.coefficient << " x " << c.quantizer << " at " << c.at;
    }
  }
}

// Random blocks of every size about the bound, alone and a few in a call, into rows wider than
// the blocks: every path refuses the same blocks, writes the same samples where it takes them, and
// nothing beside the blocks.
TEST_P(JpegIdct, PathsAgreeOnRandomBlocks) {
  std::mt19937 random(7);
  const std::vector<Path> all = paths();
  // A sample of the trials only under emulation.
  const int trials = simd::sample_only() ? 2000 : 20000;
  for (int trial = 0; trial < trials; ++trial) {
    const std::size_t count = 1 + random() % 13;
    const std::size_t stride = 8 * count + random() % 9;
    std::array<std::uint16_t, 64> quant;
    const unsigned quant_range = trial % 3 == 0 ? 65536 : trial % 3 == 1 ? 256 : 16;
    for (auto& q : quant) q = static_cast<std::uint16_t>(random() % quant_range);
    std::vector<std::int16_t> blocks(64 * count);
    const int scale = 1 << (random() % 16);
    for (auto& c : blocks) {
      c = random() % 4 == 0
              ? static_cast<std::int16_t>(static_cast<int>(random() % (2 * scale + 1)) - scale)
              : 0;
    }
    std::vector<std::vector<std::uint8_t>> outs;
    std::vector<bool> results;
    for (const Path& path : all) {
      std::vector<std::uint8_t> out(8 * stride, 0xA5);
      results.push_back(path.idct(blocks.data(), count, quant.data(), out.data(), stride));
      outs.push_back(out);
      for (std::size_t y = 0; y < 8; ++y) {
        for (std::size_t x = 8 * count; x < stride; ++x)
          ASSERT_EQ(out[y * stride + x], 0xA5) << path.name << " trial " << trial;
      }
    }
    bool each = true;
    for (std::size_t b = 0; b < count; ++b) {
      std::vector<std::uint8_t> alone(64);
      each &= all[0].idct(&blocks[64 * b], 1, quant.data(), alone.data(), 8);
      for (std::size_t p = 1; p < all.size(); ++p) {
        std::vector<std::uint8_t> other(64);
        const bool taken = all[p].idct(&blocks[64 * b], 1, quant.data(), other.data(), 8);
        ASSERT_EQ(taken, all[0].idct(&blocks[64 * b], 1, quant.data(), alone.data(), 8))
            << all[p].name << " trial " << trial << " block " << b;
        ASSERT_TRUE(!taken || other == alone) << all[p].name << " trial " << trial;
      }
    }
    for (std::size_t p = 0; p < all.size(); ++p) {
      ASSERT_EQ(results[p], each) << all[p].name << " trial " << trial;
      ASSERT_TRUE(!each || outs[p] == outs[0]) << all[p].name << " trial " << trial;
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
