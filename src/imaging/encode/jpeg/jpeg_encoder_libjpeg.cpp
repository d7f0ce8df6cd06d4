#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imaging/convert.h"

namespace orvandel::imaging {
namespace {

constexpr std::size_t kOutputChunk = 8192;

// libjpeg reports fatal errors by calling error_exit, which must not return: we jump back to
// the encoder's entry with the message kept here.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  std::string message;
};

struct Destination {
  jpeg_destination_mgr pub;
  ByteSink* sink;
  JOCTET buffer[kOutputChunk];
};

struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorManager error{};
  Destination destination{};
  // Kept here rather than in a local, which a longjmp back to the entry may clobber.
  J_COLOR_SPACE input = JCS_UNKNOWN;
};

// Jumps back to the encoder's entry. Callers leave no C++ object alive in their frames when
// they call it, since the jump skips destructors.
[[noreturn]] void jump_back(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

[[noreturn]] void on_library_error(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  auto& message = reinterpret_cast<ErrorManager*>(cinfo->err)->message;
  message = "JPEG encoding failed: ";
  message += text;
  jump_back(cinfo);
}

void send(j_compress_ptr cinfo, std::size_t length) {
  bool sent = false;
  {
    auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
    auto written = destination->sink->write(
        std::as_bytes(std::span<const JOCTET>(destination->buffer, length)));
    sent = written.ok();
    if (!sent) reinterpret_cast<ErrorManager*>(cinfo->err)->message = written.error();
  }
  if (!sent) jump_back(reinterpret_cast<j_common_ptr>(cinfo));
}

void on_init_destination(j_compress_ptr cinfo) {
  auto* destination = reinterpret_cast<Destination*>(cinfo->dest);
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kOutputChunk;
}

boolean on_buffer_full(j_compress_ptr cinfo) {
  send(cinfo, kOutputChunk);
  on_init_destination(cinfo);
  return TRUE;
}

void on_term_destination(j_compress_ptr cinfo) {
  send(cinfo, kOutputChunk - cinfo->dest->free_in_buffer);
}

// 8-bit RGB and RGBA rows go to the library as they are (it skips the fourth byte itself);
// every other format is converted row by row.
J_COLOR_SPACE direct_input(const PixelFormat& format) {
  if (format.sample != SampleType::U8) return JCS_UNKNOWN;
  if (format.channels == 3) return JCS_EXT_RGB;
  if (format.channels == 4) return JCS_EXT_RGBX;
  return JCS_UNKNOWN;
}

void configure(jpeg_compress_struct& cinfo, const Image& image, J_COLOR_SPACE input, int quality) {
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = input == JCS_EXT_RGBX ? 4 : 3;
  cinfo.in_color_space = input == JCS_UNKNOWN ? JCS_RGB : input;
  jpeg_set_defaults(&cinfo);
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = 0;
  cinfo.X_density = 1;
  cinfo.Y_density = 1;
  cinfo.optimize_coding = FALSE;
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  // force_baseline keeps every scaled entry within 1..255.
  jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
}

}  // namespace

Outcome<Done> encode_jpeg_libjpeg(const Image& image, int quality, ByteSink& sink) {
  auto encoder = std::make_unique<Encoder>();
  encoder->input = direct_input(image.format);
  std::vector<std::uint8_t> scanline(encoder->input == JCS_UNKNOWN ? std::size_t{image.width} * 3
                                                                   : 0);
  jpeg_compress_struct& cinfo = encoder->cinfo;
  cinfo.err = jpeg_std_error(&encoder->error.pub);
  encoder->error.pub.error_exit = on_library_error;
  if (setjmp(encoder->error.jump)) {
    jpeg_destroy_compress(&cinfo);
    return fail(std::move(encoder->error.message));
  }
  jpeg_create_compress(&cinfo);
  encoder->destination.sink = &sink;
  encoder->destination.pub.init_destination = on_init_destination;
  encoder->destination.pub.empty_output_buffer = on_buffer_full;
  encoder->destination.pub.term_destination = on_term_destination;
  cinfo.dest = &encoder->destination.pub;
  configure(cinfo, image, encoder->input, quality);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t row_bytes = image.row_bytes();
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::uint32_t y = cinfo.next_scanline;
    JSAMPROW row;
    if (encoder->input == JCS_UNKNOWN) {
      row_to_rgb8(image, y, scanline.data());
      row = scanline.data();
    } else {
      // The library only reads the rows it is given; its interface has no const.
      row = const_cast<JSAMPROW>(
          reinterpret_cast<const JSAMPLE*>(image.pixels.data() + std::size_t{y} * row_bytes));
    }
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return Done{};
}

}  // namespace orvandel::imaging
