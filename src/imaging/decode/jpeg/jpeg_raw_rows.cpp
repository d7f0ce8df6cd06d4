#include "imaging/decode/jpeg/jpeg_raw_rows.h"

#include <algorithm>

#include "imaging/decode/jpeg/jpeg_idct.h"

namespace orvandel::imaging {

bool JpegRawRows::eligible(const jpeg_decompress_struct& cinfo) {
  // Where the target in use makes neither the own decode nor the own colour step alone faster
  // than libjpeg's, libjpeg keeps the file.
  if (!own_idct_pays() && !own_color_step_pays()) return false;
  if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr ||
      cinfo.out_color_space != JCS_RGB || cinfo.data_precision != 8) {
    return false;
  }
  for (int c = 1; c < 3; ++c) {
    if (cinfo.comp_info[c].h_samp_factor != 1 || cinfo.comp_info[c].v_samp_factor != 1) {
      return false;
    }
  }
  const int h = cinfo.comp_info[0].h_samp_factor, v = cinfo.comp_info[0].v_samp_factor;
  if (h == 1 && v == 1) return true;
  return h == 2 && (v == 1 || v == 2) && cinfo.image_width >= kMinSubsampledWidth;
}

void JpegRawRows::start(const jpeg_decompress_struct& cinfo) {
  const JpegColorKernels& kernels = best_jpeg_color_kernels();
  const jpeg_component_info& luma = cinfo.comp_info[0];
  vertical_halves_ = luma.v_samp_factor == 2;
  kernel_ = luma.h_samp_factor == 1 ? kernels.h1v1 : vertical_halves_ ? kernels.h2v2 : kernels.h2v1;
  // The image's size, which is the output's: neither path scales.
  width_ = cinfo.image_width;
  chroma_rows_ = cinfo.comp_info[1].downsampled_height;
  // libjpeg writes whole blocks of each component, and no more.
  std::size_t total = 0;
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    height_[c] = static_cast<std::uint32_t>(component.v_samp_factor * DCTSIZE);
    width_in_blocks_[c] = component.width_in_blocks;
    height_in_blocks_[c] = component.height_in_blocks;
    stride_[c] = std::size_t{component.width_in_blocks} * DCTSIZE;
    total += stride_[c] * height_[c] * kSlots;
  }
  samples_.resize(total);
  JSAMPLE* at = samples_.data();
  for (int c = 0; c < 3; ++c) {
    for (auto& slot : rows_[c]) {
      for (std::uint32_t r = 0; r < height_[c]; ++r, at += stride_[c]) slot[r] = at;
    }
  }
}

bool JpegRawRows::start_own(const jpeg_decompress_struct& cinfo,
                            std::span<const std::uint8_t> data) {
  // As with the colour step, libjpeg keeps the scan where its inverse DCT is the faster.
  if (!own_idct_pays()) return false;
  scan_ = JpegScan::open(cinfo, data);
  if (!scan_) return false;
  start(cinfo);
  return true;
}

// The blocks libjpeg's raw rows hold, and no others: none of the MCUs' padding past the
// component's edges.
bool JpegRawRows::decode_own_mcu_row(std::uint32_t slot) {
  if (!scan_->decode_mcu_row()) return false;
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t block_rows = height_[c] / DCTSIZE;
    for (std::uint32_t r = 0; r < block_rows; ++r) {
      if (mcu_rows_read_ * block_rows + r >= height_in_blocks_[c]) break;
      if (!idct_islow_blocks(scan_->blocks(c, static_cast<int>(r)), width_in_blocks_[c],
                             scan_->quant(c), rows_[c][slot][r * DCTSIZE], stride_[c])) {
        return false;
      }
    }
  }
  return true;
}

// Only the slot of the row that failed is written over: the other holds the row before, which
// the own decoder made from valid data as libjpeg does, and whose last output rows are yet to
// come.
bool JpegRawRows::hand_over(jpeg_decompress_struct& cinfo, std::uint32_t slot) {
  scan_.reset();
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY planes[] = {rows_[0][slot].data(), rows_[1][slot].data(), rows_[2][slot].data()};
  for (std::uint32_t i = 0; i < mcu_rows_read_; ++i) {
    if (jpeg_read_raw_data(&cinfo, planes, height_[0]) == 0) return false;
  }
  return true;
}

bool JpegRawRows::read_mcu_row(jpeg_decompress_struct& cinfo) {
  const std::uint32_t slot = mcu_rows_read_ % kSlots;
  if (scan_) {
    if (decode_own_mcu_row(slot)) {
      ++mcu_rows_read_;
      return true;
    }
    if (!hand_over(cinfo, slot)) return false;
  }
  JSAMPARRAY planes[] = {rows_[0][slot].data(), rows_[1][slot].data(), rows_[2][slot].data()};
  if (jpeg_read_raw_data(&cinfo, planes, height_[0]) == 0) return false;
  ++mcu_rows_read_;
  return true;
}

bool JpegRawRows::read(jpeg_decompress_struct& cinfo, std::byte* out, std::size_t stride,
                       std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i, ++next_row_) {
    const std::uint32_t r = next_row_;
    // A 4:2:0 row lies between its chroma row and the one above (an even row) or below (an odd
    // one); at the image's edges libjpeg takes the chroma row itself again.
    std::uint32_t near = r, far = r;
    if (vertical_halves_) {
      near = r / 2;
      far = r % 2 == 0 ? (near == 0 ? 0 : near - 1) : std::min(near + 1, chroma_rows_ - 1);
    }
    const std::uint32_t last_needed = std::max(r / height_[0], std::max(near, far) / height_[1]);
    while (mcu_rows_read_ <= last_needed) {
      if (!read_mcu_row(cinfo)) return false;
    }
    kernel_({row(0, r), row(1, near), row(2, near), row(1, far), row(2, far)}, width_,
            reinterpret_cast<std::uint8_t*>(out + i * stride));
  }
  return true;
}

}  // namespace orvandel::imaging
