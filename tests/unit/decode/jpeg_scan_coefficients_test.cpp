// The own baseline scan decoder's coefficients against libjpeg's, block for block, in every
// sampling, a few sizes and qualities, restart intervals and both kinds of Huffman tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/decode/jpeg_scan.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using test_files::Sampling;
using test_files::Synthetic;

// libjpeg's quantized coefficients of every block of a file, component by component, each in
// rows of blocks.
std::vector<std::vector<std::int16_t>> libjpeg_coefficients(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  std::vector<std::vector<std::int16_t>> out(3);
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    for (JDIMENSION y = 0; y < component.height_in_blocks; ++y) {
      JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                         arrays[c], y, 1, FALSE);
      for (JDIMENSION x = 0; x < component.width_in_blocks; ++x) {
        out[c].insert(out[c].end(), row[0][x], row[0][x] + DCTSIZE2);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

// The own decoder's coefficients of the same blocks.
std::vector<std::vector<std::int16_t>> own_coefficients(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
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
  jpeg_destroy_decompress(&cinfo);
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
        EXPECT_TRUE(own_coefficients(file) == libjpeg_coefficients(file))
            << test_files::name(sampling) << " " << width << "x" << height << " q" << quality;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
