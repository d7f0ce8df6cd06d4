// The steps of the own JPEG decode against libjpeg's, on one file in memory, as the gating in
// jpeg_raw_rows.cpp weighs them: libjpeg's scanline decode whole; libjpeg's scan decoding and
// inverse DCT alone (its raw rows), so that its upsampling and conversion are the difference;
// the same with the own colour kernels after it, whose step is the difference; and the own
// decode through JpegRows, whose scan decoding and inverse DCT are what the kernels leave. Each
// round runs every way once, so that they run side by side; the medians are printed with the target
// in use.
//   usage: jpeg_decode_bench [--targets NAME] FILE [ROUNDS]
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// libjpeg's raw rows, one row of MCUs at a time into the same buffers, kept in the cache as the
// own decode keeps its rows: its scan decoding and inverse DCT without its upsampling and
// conversion. With `rgb`, each row of MCUs then goes through the own colour kernels, the chroma
// rows of a 4:2:0 row taken from its own row of MCUs only (the cost of the step, not quite its
// bytes at the rows between two rows of MCUs).
void decode_raw(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>* rgb) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  const std::uint32_t width = cinfo.image_width, height = cinfo.image_height;
  const int h = cinfo.comp_info[0].h_samp_factor, v = cinfo.comp_info[0].v_samp_factor;
  const auto& kernels = orvandel::imaging::best_jpeg_color_kernels();
  const auto kernel = h == 1 ? kernels.h1v1 : v == 2 ? kernels.h2v2 : kernels.h2v1;
  const std::uint32_t mcu_rows = static_cast<std::uint32_t>(v) * DCTSIZE;
  std::array<std::vector<std::uint8_t>, 3> samples;
  std::array<std::vector<JSAMPROW>, 3> rows;
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const std::size_t stride = std::size_t{component.width_in_blocks} * DCTSIZE;
    const std::size_t count = static_cast<std::size_t>(component.v_samp_factor) * DCTSIZE;
    samples[c].resize(stride * count);
    for (std::size_t r = 0; r < count; ++r) rows[c].push_back(&samples[c][r * stride]);
  }
  if (rgb != nullptr) rgb->resize(std::size_t{width} * 3 * height);
  JSAMPARRAY arrays[] = {rows[0].data(), rows[1].data(), rows[2].data()};
  for (std::uint32_t first = 0; first < height; first += mcu_rows) {
    jpeg_read_raw_data(&cinfo, arrays, mcu_rows);
    if (rgb == nullptr) continue;
    for (std::uint32_t r = 0; r < mcu_rows && first + r < height; ++r) {
      std::uint32_t near = r, far = r;
      if (v == 2) {
        near = r / 2;
        far = r % 2 == 0 ? (near == 0 ? 0 : near - 1)
                         : std::min<std::uint32_t>(near + 1, DCTSIZE - 1);
      }
      kernel({rows[0][r], rows[1][near], rows[2][near], rows[1][far], rows[2][far]}, width,
             &(*rgb)[(first + r) * std::size_t{width} * 3]);
    }
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

// Through JpegRows, as the program decodes: `own_scan` says whether the rows came from the own
// scan decoder.
void decode_rows(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& rgb,
                 bool& own_scan) {
  orvandel::imaging::MemorySource source(file);
  auto opened = JpegRows::open(source, JpegScanDecoder::Own);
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
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The thread's processor time, which other work on a loaded machine takes less from than wall
// time.
double thread_millis() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <class F>
double millis(F&& f) {
  const double start = thread_millis();
  f();
  return thread_millis() - start;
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
  std::vector<double> libjpeg, libjpeg_raw, own_color, own;
  std::vector<std::uint8_t> reference, rgb;
  bool scan = false, same = true;
  decode_libjpeg(file, reference);
  for (int r = 0; r < rounds; ++r) {
    libjpeg.push_back(millis([&] { decode_libjpeg(file, rgb); }));
    libjpeg_raw.push_back(millis([&] { decode_raw(file, nullptr); }));
    own_color.push_back(millis([&] { decode_raw(file, &rgb); }));
    own.push_back(millis([&] { decode_rows(file, rgb, scan); }));
    same &= rgb == reference;
  }
  std::FILE* load = std::fopen("/proc/loadavg", "r");
  char loadavg[64] = "?";
  if (load != nullptr && std::fgets(loadavg, sizeof loadavg, load) == nullptr) loadavg[0] = '\0';
  if (load != nullptr) std::fclose(load);
  loadavg[std::strcspn(loadavg, "\n")] = '\0';
  const double raw = median(libjpeg_raw), color = median(own_color) - raw;
  std::printf(
      "%s: target %s (own scan %s, colour alone %s)  own scan %d, bytes %s  load %s  medians of "
      "%d rounds, ms: libjpeg %.2f = scan and IDCT %.2f + colour %.2f | own colour %.2f | own "
      "decode %.2f = scan and IDCT %.2f + colour\n",
      argv[1], hwy::TargetName(orvandel::imaging::jpeg_color_target()),
      orvandel::imaging::own_idct_pays() ? "yes" : "no",
      orvandel::imaging::own_color_step_pays() ? "yes" : "no", scan, same ? "identical" : "DIFFER",
      loadavg, rounds, median(libjpeg), raw, median(libjpeg) - raw, color, median(own),
      median(own) - color);
  return same ? 0 : 1;
}
