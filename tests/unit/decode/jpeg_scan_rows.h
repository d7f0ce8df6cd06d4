#pragma once
// A JPEG file's rows or failure through JpegRows with a given scan decoder, to hold the own
// decoder's results against libjpeg's.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_color.h"
#include "imaging/decode/jpeg/jpeg_idct.h"
#include "imaging/decode/jpeg/jpeg_rows.h"

namespace orvandel::imaging::test_files {

// Whether the own scan decoder (with the own inverse DCT and colour step) takes the files it can
// on the target in use, and whether the own colour step follows where it does not: each only
// where it is faster there than libjpeg's, which otherwise keeps the step.
inline bool own_scan_in_use() { return own_idct_pays(); }
inline bool own_color_step_in_use(bool own_scan) { return own_scan || own_color_step_pays(); }

struct Decoded {
  bool opened = false;
  std::string failure;  // empty where every row was read
  std::vector<std::uint8_t> rgb;
  bool own_scan = false;  // whether every row came from the own scan decoder
  bool operator==(const Decoded& other) const {
    return opened == other.opened && failure == other.failure && rgb == other.rgb;
  }
};

// Rows are read `batch` at a time, as the resampler's window asks for them; the rows of a batch
// that fails are left out.
inline Decoded decode_rows(const std::vector<std::uint8_t>& file, JpegScanDecoder decoder,
                           std::uint32_t batch = 13) {
  Decoded decoded;
  MemorySource source(file);
  auto opened = JpegRows::open(source, decoder);
  if (!opened) {
    decoded.failure = opened.error();
    return decoded;
  }
  decoded.opened = true;
  JpegRows& rows = *opened.value();
  const std::size_t stride = std::size_t{rows.width()} * 3;
  decoded.rgb.resize(stride * rows.height());
  for (std::uint32_t at = 0; at < rows.height(); at += batch) {
    const std::uint32_t count = std::min(batch, rows.height() - at);
    auto read = rows.read(reinterpret_cast<std::byte*>(&decoded.rgb[at * stride]), stride, count);
    if (!read) {
      decoded.failure = read.error();
      decoded.rgb.resize(at * stride);
      break;
    }
  }
  decoded.own_scan = rows.own_scan_decoder();
  return decoded;
}

}  // namespace orvandel::imaging::test_files
