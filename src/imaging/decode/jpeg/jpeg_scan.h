#pragma once
// The own decoder of a baseline JPEG file's entropy-coded data: one scan of Huffman codes holding
// every component, decoded one row of MCUs at a time into dequantization-ready coefficients. It
// gives up, rather than guess, on anything a valid file does not hold; libjpeg then takes over.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/decode/jpeg/jpeg_bit_reader.h"
#include "imaging/decode/jpeg/jpeg_huffman.h"
#include "imaging/memory/buffer_pool.h"

namespace orvandel::imaging {

class JpegScan {
 public:
  // For a file whose header libjpeg read up to its first scan, and `data` the bytes from that
  // scan's data on: a scan of every component this decoder takes, or none.
  static std::unique_ptr<JpegScan> open(const jpeg_decompress_struct& cinfo,
                                        std::span<const std::uint8_t> data);

  // Decodes the next row of MCUs. False where the data is not what a valid file holds there: an
  // invalid code, a coefficient past the block's end, a missing or wrong restart marker, bits
  // past the end of the data. The row's coefficients are then not to be used.
  bool decode_mcu_row();

  // The coefficients of block row `r` of a component (by its index in the frame) in the row of
  // MCUs last decoded, 64 per block in natural order, left to right; past the component's width
  // there may be blocks the MCUs pad the row with.
  const std::int16_t* blocks(int component, int r) const {
    return coefficients_.data() + component_rows_[component] + r * row_size_[component];
  }
  const std::uint16_t* quant(int component) const { return quant_[component].data(); }

 private:
  JpegScan(const jpeg_decompress_struct& cinfo, std::span<const std::uint8_t> data);
  bool tables_ready(const jpeg_decompress_struct& cinfo);
  bool restart();

  // One block of the MCU: where it lies in the coefficient rows, and which tables it takes.
  struct McuBlock {
    std::size_t offset;  // of the block in the first MCU
    std::size_t step;    // from one MCU to the next
    int scan_component;
    const JpegHuffmanTable* dc;
    const JpegHuffmanTable* ac;
  };

  JpegBitReader bits_;
  std::uint32_t mcus_per_row_ = 0;
  unsigned restart_interval_ = 0;
  unsigned restarts_left_ = 0;
  int next_restart_ = 0;
  int blocks_in_mcu_ = 0;
  std::array<McuBlock, 6> mcu_{};
  std::array<int, 3> dc_{};
  std::array<std::size_t, 3> component_rows_{};
  std::array<std::size_t, 3> row_size_{};
  std::array<std::array<std::uint16_t, DCTSIZE2>, 3> quant_{};
  std::array<JpegHuffmanTable, 2 * NUM_HUFF_TBLS> tables_{};
  PooledVector<std::int16_t> coefficients_;
};

}  // namespace orvandel::imaging
