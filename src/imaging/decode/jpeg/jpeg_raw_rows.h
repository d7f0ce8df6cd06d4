#pragma once
// The rows of a YCbCr JPEG file from libjpeg's raw component rows and the own colour kernels
// (jpeg_color.h), in place of libjpeg's upsampling and conversion, for the samplings the kernels
// take. Two rows of MCUs are held at a time: the last output rows of one need the first chroma
// row of the next.
//
// A baseline file's component rows come from the own scan decoder (jpeg_scan.h) and inverse DCT
// instead, for as long as its data is what a valid file holds. At the first row of MCUs where it
// is not, libjpeg starts on the file, passes over the rows already made, and makes that row and
// the rest: every row, each made by either, is then libjpeg's, and so is any failure.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "imaging/decode/jpeg/jpeg_color.h"
#include "imaging/decode/jpeg/jpeg_scan.h"
#include "imaging/memory/buffer_pool.h"

namespace orvandel::imaging {

class JpegRawRows {
 public:
  // Whether a file whose header was read may take this path: a layout the colour kernels take, on
  // a target where the own decode is faster than libjpeg's, with the own scan decoder
  // (own_idct_pays) or after libjpeg's (color_step_alone_pays). Where libjpeg decodes the scan,
  // raw_data_out is to be set before jpeg_start_decompress and start() called after it.
  static bool eligible(const jpeg_decompress_struct& cinfo);
  static bool color_step_alone_pays() { return own_color_step_pays(); }
  void start(const jpeg_decompress_struct& cinfo);
  // For an eligible file whose header alone was read, in place of the above: true, and started,
  // where the own scan decoder takes the file and `data` (the bytes from its scan's data on), and
  // the target in use gives a faster inverse DCT than libjpeg's (own_idct_pays).
  // libjpeg's decompression is then only started if the own decoder hands over to it.
  bool start_own(const jpeg_decompress_struct& cinfo, std::span<const std::uint8_t> data);

  std::uint32_t rows_read() const { return next_row_; }
  // Whether the component rows so far all came from the own scan decoder.
  bool own_scan() const { return scan_ != nullptr; }

  // The next `count` rows, `stride` bytes apart. This calls into libjpeg, so only under the
  // caller's setjmp; no frame of it holds an object with a destructor. False where libjpeg gave
  // no rows.
  bool read(jpeg_decompress_struct& cinfo, std::byte* out, std::size_t stride, std::uint32_t count);

 private:
  static constexpr std::uint32_t kSlots = 2;
  static constexpr std::size_t kMaxRows = 2 * DCTSIZE;  // a component's rows in one MCU row

  const std::uint8_t* row(int component, std::uint32_t r) const {
    return rows_[component][r / height_[component] % kSlots][r % height_[component]];
  }
  bool read_mcu_row(jpeg_decompress_struct& cinfo);
  bool decode_own_mcu_row(std::uint32_t slot);
  bool hand_over(jpeg_decompress_struct& cinfo, std::uint32_t slot);

  YccRowKernel kernel_ = nullptr;
  bool vertical_halves_ = false;  // 4:2:0
  std::uint32_t width_ = 0;
  std::uint32_t chroma_rows_ = 0;
  std::array<std::uint32_t, 3> height_{};  // rows of each component in an MCU row
  std::array<std::size_t, 3> stride_{};
  std::array<std::uint32_t, 3> width_in_blocks_{};
  std::array<std::uint32_t, 3> height_in_blocks_{};
  std::unique_ptr<JpegScan> scan_;
  std::array<std::array<std::array<JSAMPROW, kMaxRows>, kSlots>, 3> rows_{};
  PooledVector<JSAMPLE> samples_;
  std::uint32_t next_row_ = 0;
  std::uint32_t mcu_rows_read_ = 0;
};

}  // namespace orvandel::imaging
