#pragma once
// Colour JPEG files written by libjpeg for the tests of the own colour step, and libjpeg's own
// decode of them to compare with.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace orvandel::imaging::test_files {

// 4:4:0 (luma halved down only) is one the own colour step leaves to libjpeg.
enum class Sampling { s444, s422, s420, s440 };

inline std::string name(Sampling sampling) {
  switch (sampling) {
    case Sampling::s444:
      return "4:4:4";
    case Sampling::s422:
      return "4:2:2";
    case Sampling::s420:
      return "4:2:0";
    default:
      return "4:4:0";
  }
}

struct Synthetic {
  JDIMENSION width;
  JDIMENSION height;
  Sampling sampling = Sampling::s420;
  int quality = 90;
  bool progressive = false;
  unsigned restart_rows = 0;  // restart interval in MCU rows, none at 0
  unsigned restart_mcus = 0;  // restart interval in MCUs, where restart_rows is 0
  bool optimized = false;     // Huffman tables made for the image rather than the usual ones
};

// Squares of noise, of smooth gradients and of saturated colour (every channel 0 or 255), so
// that chroma swings hard between neighbours and the conversion meets both ends of its range.
inline JSAMPLE synthetic_sample(JDIMENSION x, JDIMENSION y, int channel, unsigned& noise) {
  noise = noise * 1103515245u + 12345u;
  switch ((x / 7 + y / 5) % 3) {
    case 0:
      return static_cast<JSAMPLE>(noise >> 24);
    case 1:
      return static_cast<JSAMPLE>((x * (channel + 1) * 3 + y * (3 - channel) * 2) & 0xff);
    default:
      return (noise >> (27 - channel)) & 1 ? 255 : 0;
  }
}

inline std::vector<std::uint8_t> synthetic_jpeg(const Synthetic& spec) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = spec.width;
  cinfo.image_height = spec.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, spec.quality, TRUE);
  const bool halved_across = spec.sampling == Sampling::s422 || spec.sampling == Sampling::s420;
  const bool halved_down = spec.sampling == Sampling::s420 || spec.sampling == Sampling::s440;
  cinfo.comp_info[0].h_samp_factor = halved_across ? 2 : 1;
  cinfo.comp_info[0].v_samp_factor = halved_down ? 2 : 1;
  cinfo.restart_in_rows = static_cast<int>(spec.restart_rows);
  cinfo.restart_interval = spec.restart_mcus;
  cinfo.optimize_coding = spec.optimized ? TRUE : FALSE;
  if (spec.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(std::size_t{spec.width} * 3);
  unsigned noise = spec.width * 31 + spec.height;
  while (cinfo.next_scanline < spec.height) {
    for (JDIMENSION x = 0; x < spec.width; ++x) {
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = synthetic_sample(x, cinfo.next_scanline, c, noise);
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

// A libjpeg decompression of a file in memory, its header read; destroyed with the object.
class LibjpegReader {
 public:
  explicit LibjpegReader(const std::vector<std::uint8_t>& file) {
    cinfo.err = jpeg_std_error(&errors_);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
  }
  ~LibjpegReader() { jpeg_destroy_decompress(&cinfo); }
  LibjpegReader(const LibjpegReader&) = delete;
  LibjpegReader& operator=(const LibjpegReader&) = delete;

  jpeg_decompress_struct cinfo{};

 private:
  jpeg_error_mgr errors_{};
};

// Whether libjpeg reads a file as progressive.
inline bool progressive(const std::vector<std::uint8_t>& file) {
  return LibjpegReader(file).cinfo.progressive_mode;
}

// One component's quantized coefficients as libjpeg reads them: its rows of blocks one after
// another, 64 coefficients a block in natural order, and its quantization table.
struct ComponentBlocks {
  std::size_t width_in_blocks = 0;
  std::size_t height_in_blocks = 0;
  std::array<std::uint16_t, 64> quant{};
  std::vector<std::int16_t> blocks;
};

inline std::vector<ComponentBlocks> libjpeg_coefficients(const std::vector<std::uint8_t>& file) {
  LibjpegReader reader(file);
  jpeg_decompress_struct& cinfo = reader.cinfo;
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  std::vector<ComponentBlocks> components(static_cast<std::size_t>(cinfo.num_components));
  for (std::size_t c = 0; c < components.size(); ++c) {
    const jpeg_component_info& info = cinfo.comp_info[c];
    ComponentBlocks& component = components[c];
    component.width_in_blocks = info.width_in_blocks;
    component.height_in_blocks = info.height_in_blocks;
    std::copy_n(info.quant_table->quantval, 64, component.quant.begin());
    for (JDIMENSION row = 0; row < info.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            arrays[c], row, 1, FALSE);
      for (JDIMENSION b = 0; b < info.width_in_blocks; ++b)
        component.blocks.insert(component.blocks.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
    }
  }
  jpeg_finish_decompress(&cinfo);
  return components;
}

// libjpeg's samples of each component before upsampling (its raw rows, by its default accurate
// inverse DCT) for every row of MCUs, each component's rows width_in_blocks * 8 bytes apart.
struct RawPlanes {
  JDIMENSION width = 0;
  JDIMENSION height = 0;
  std::vector<std::vector<std::uint8_t>> planes;
  std::vector<std::size_t> strides;
  const std::uint8_t* row(int c, std::size_t r) const { return &planes[c][r * strides[c]]; }
};

inline RawPlanes libjpeg_raw_planes(const std::vector<std::uint8_t>& file) {
  LibjpegReader reader(file);
  jpeg_decompress_struct& cinfo = reader.cinfo;
  cinfo.raw_data_out = TRUE;
  jpeg_start_decompress(&cinfo);
  const auto components = static_cast<std::size_t>(cinfo.num_components);
  RawPlanes raw{cinfo.output_width, cinfo.output_height,
                std::vector<std::vector<std::uint8_t>>(components),
                std::vector<std::size_t>(components)};
  std::vector<std::vector<JSAMPROW>> pointers(components);
  for (std::size_t c = 0; c < components; ++c) {
    const jpeg_component_info& comp = cinfo.comp_info[c];
    raw.strides[c] = comp.width_in_blocks * DCTSIZE;
    raw.planes[c].resize(raw.strides[c] * cinfo.total_iMCU_rows * comp.v_samp_factor * DCTSIZE);
    for (std::size_t r = 0; r * raw.strides[c] < raw.planes[c].size(); ++r)
      pointers[c].push_back(&raw.planes[c][r * raw.strides[c]]);
  }
  const auto rows_per_call = static_cast<JDIMENSION>(cinfo.max_v_samp_factor * DCTSIZE);
  for (JDIMENSION i = 0; i < cinfo.total_iMCU_rows; ++i) {
    std::vector<JSAMPARRAY> arrays(components);
    for (std::size_t c = 0; c < components; ++c)
      arrays[c] = &pointers[c][i * cinfo.comp_info[c].v_samp_factor * DCTSIZE];
    jpeg_read_raw_data(&cinfo, arrays.data(), rows_per_call);
  }
  jpeg_abort_decompress(&cinfo);
  return raw;
}

// libjpeg's RGB rows of a file, through its scanline path with its defaults.
inline std::vector<std::uint8_t> libjpeg_rgb(const std::vector<std::uint8_t>& file) {
  LibjpegReader reader(file);
  jpeg_decompress_struct& cinfo = reader.cinfo;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const std::size_t row_bytes = std::size_t{cinfo.output_width} * 3;
  std::vector<std::uint8_t> rgb(row_bytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[] = {&rgb[cinfo.output_scanline * row_bytes]};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return rgb;
}

}  // namespace orvandel::imaging::test_files
