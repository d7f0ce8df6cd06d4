// JPEG through libjpeg-turbo, decoding rows straight into the image's own buffer.
#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/jpeg/jpeg_rows.h"

namespace orvandel::imaging {

Outcome<Image> read_all_rows(JpegRows& rows, std::uint64_t also_held) {
  // Every row is written, or the decode fails.
  auto image = allocate_image(rows.width(), rows.height(), rows.format(), "JPEG",
                              {.also_held = also_held, .zeroed = false});
  if (!image) return image;
  if (auto read = rows.read(image.value().pixels.data(), image.value().row_bytes(), rows.height());
      !read) {
    return fail(read.error());
  }
  return image;
}

Outcome<Image> decode_jpeg(ByteSource& source) {
  auto opened = JpegRows::open(source);
  if (!opened) return fail(opened.error());
  return read_all_rows(*opened.value(), source.held_bytes());
}

}  // namespace orvandel::imaging
