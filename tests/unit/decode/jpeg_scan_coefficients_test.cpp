// The own baseline scan decoder's coefficients against libjpeg's, block for block, in every
// sampling, a few sizes and qualities, restart intervals and both kinds of Huffman tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/decode/jpeg/jpeg_scan.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using test_files::Sampling;
using test_files::Synthetic;

// libjpeg's quantized coefficients of every block of a file, component by component, each in
// rows of blocks.
std::vector<std::vector<std::int16_t>> libjpeg_blocks(const std::vector<std::uint8_t>& file) {
  std::vector<std::vector<std::int16_t>> out;
  for (auto& component : test_files::libjpeg_coefficients(file)) out.push_back(component.blocks);
  return out;
}

// The own decoder's coefficients of the same blocks.
std::vector<std::vector<std::int16_t>> own_coefficients(const std::vector<std::uint8_t>& file) {
  test_files::LibjpegReader reader(file);
  const jpeg_decompress_struct& cinfo = reader.cinfo;
  std::vector<std::vector<std::int16_t>> out(3);
  auto scan = JpegScan::open(cinfo, {cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer});
  EXPECT_TRUE(scan);
  for (JDIMENSION row = 0; scan && row < cinfo.total_iMCU_rows; ++row) {
    if (!scan->decode_mcu_row()) {
      ADD_FAILURE() << "MCU row " << row;
      break;
    }
    for (int c = 0; c < 3; ++c) {
      const jpeg_component_info& component = cinfo.comp_info[c];
      for (int r = 0; r < component.v_samp_factor; ++r) {
        if (row * component.v_samp_factor + r >= component.height_in_blocks) break;
        const std::int16_t* blocks = scan->blocks(c, r);
        out[c].insert(out[c].end(), blocks, blocks + component.width_in_blocks * DCTSIZE2);
      }
    }
  }
  return out;
}

TEST(JpegScanCoefficients, AreLibjpegs) {
  int n = 0;
  for (const Sampling sampling : {Sampling::s444, Sampling::s422, Sampling::s420}) {
    for (const int quality : {1, 30, 75, 95, 100}) {
      for (const auto& [width, height] :
           {std::pair<JDIMENSION, JDIMENSION>{1, 1}, {17, 9}, {333, 71}}) {
        // No restarts, one every row of MCUs, one every five MCUs.
        const unsigned restart_rows = n % 3 == 1 ? 1 : 0, restart_mcus = n % 3 == 2 ? 5 : 0;
        const Synthetic spec{width, height,       sampling,     quality,
                             false, restart_rows, restart_mcus, n++ % 2 == 0};
        const auto file = test_files::synthetic_jpeg(spec);
        EXPECT_TRUE(own_coefficients(file) == libjpeg_blocks(file))
            << test_files::name(sampling) << " " << width << "x" << height << " q" << quality;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
