#pragma once
// JPEG files built in memory for the decode tests, in each scan layout the decoder must handle.
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace orvandel::imaging::test_files {

enum class Scans { Baseline, Progressive, OnePerComponent };

// A photograph-like JPEG (quality 90), by default large enough to have many rows of blocks: noise
// on a gradient.
inline std::vector<std::uint8_t> jpeg_file(Scans scans, JDIMENSION width = 160,
                                           JDIMENSION height = 120) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (scans == Scans::Progressive) jpeg_simple_progression(&cinfo);
  // Sequential, but not interleaved: Y, then Cb, then Cr, each in a scan of its own.
  static constexpr jpeg_scan_info kComponentScans[] = {
      {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
  if (scans == Scans::OnePerComponent) {
    cinfo.scan_info = kComponentScans;
    cinfo.num_scans = 3;
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(width * 3);
  unsigned noise = 1;
  while (cinfo.next_scanline < height) {
    for (JDIMENSION x = 0; x < width * 3; ++x) {
      noise = noise * 1103515245u + 12345u;
      row[x] = static_cast<JSAMPLE>((x + cinfo.next_scanline * 2 + (noise >> 27)) & 0xff);
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace orvandel::imaging::test_files
