// The steps of the own JPEG decode against libjpeg's, on one file in memory, as the gating in
// jpeg_raw_rows.cpp weighs them: the colour step (libjpeg's upsampling and conversion against the
// own, both after libjpeg's scan decoding and inverse DCT) and the scan decoding with the inverse
// DCT (libjpeg's against the own, both before the own colour step). Each round runs every way
// once, so that they run side by side; the medians are printed with the target in use.
//   usage: jpeg_decode_bench [--targets NAME] FILE [ROUNDS]
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_color.h"
#include "imaging/decode/jpeg/jpeg_idct.h"
#include "imaging/decode/jpeg/jpeg_rows.h"
#include "targets_flag.h"

namespace {

using orvandel::imaging::JpegRows;
using orvandel::imaging::JpegScanDecoder;
using Clock = std::chrono::steady_clock;

// libjpeg throughout: its scan decoding, inverse DCT, upsampling and conversion to RGB.
void decode_libjpeg(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& rgb) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = std::size_t{cinfo.output_width} * 3;
  rgb.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = &rgb[(cinfo.output_scanline + i) * stride];
    jpeg_read_scanlines(&cinfo, rows, count);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Through JpegRows, as the program decodes: `own_scan` says whether the rows came from the own
// scan decoder, `own_color` whether from the own colour step.
void decode_rows(const std::vector<std::uint8_t>& file, JpegScanDecoder decoder,
                 std::vector<std::uint8_t>& rgb, bool& own_scan, bool& own_color) {
  orvandel::imaging::MemorySource source(file);
  auto opened = JpegRows::open(source, decoder);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    std::exit(1);
  }
  JpegRows& rows = *opened.value();
  const std::size_t stride = std::size_t{rows.width()} * 3;
  rgb.resize(stride * rows.height());
  for (std::uint32_t at = 0; at < rows.height(); at += 16) {
    const std::uint32_t count = std::min(16u, rows.height() - at);
    if (!rows.read(reinterpret_cast<std::byte*>(&rgb[at * stride]), stride, count)) std::exit(1);
  }
  own_scan = rows.own_scan_decoder();
  own_color = rows.own_color_step();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double millis(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  orvandel::bench::apply_targets_flag(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--targets NAME] FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 9;
  std::vector<double> libjpeg, own_color, own_all;
  std::vector<std::uint8_t> reference, rgb;
  bool scan = false, color = false, same = true;
  decode_libjpeg(file, reference);
  for (int r = 0; r < rounds; ++r) {
    libjpeg.push_back(millis([&] { decode_libjpeg(file, rgb); }));
    own_color.push_back(
        millis([&] { decode_rows(file, JpegScanDecoder::Libjpeg, rgb, scan, color); }));
    same &= rgb == reference;
    own_all.push_back(millis([&] { decode_rows(file, JpegScanDecoder::Own, rgb, scan, color); }));
    same &= rgb == reference;
  }
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char loadavg[64] = "?";
  if (load != nullptr && std::fgets(loadavg, sizeof loadavg, load) == nullptr) loadavg[0] = '\0';
  if (load != nullptr) std::fclose(load);
  loadavg[std::strcspn(loadavg, "\n")] = '\0';
  std::printf(
      "target %s (colour %s, IDCT %s)  own scan %d, own colour %d, bytes %s  load %s"
      "  median ms of %d rounds: libjpeg %.2f | libjpeg scan + own colour %.2f | own scan, "
      "IDCT and colour %.2f\n",
      hwy::TargetName(orvandel::imaging::jpeg_color_target()),
      orvandel::imaging::own_color_step_pays() ? "own" : "libjpeg",
      orvandel::imaging::own_idct_pays() ? "own" : "libjpeg", scan, color,
      same ? "identical" : "DIFFER", loadavg, rounds, median(libjpeg), median(own_color),
      median(own_all));
  return same ? 0 : 1;
}
