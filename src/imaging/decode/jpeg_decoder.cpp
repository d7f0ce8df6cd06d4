// JPEG through libjpeg-turbo, decoding rows straight into the image's own buffer.
#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/jpeg_rows.h"

namespace orvandel::imaging {

Outcome<Image> decode_jpeg(ByteSource& source) {
  auto opened = JpegRows::open(source);
  if (!opened) return fail(opened.error());
  JpegRows& rows = *opened.value();
  // Every row is written, or the decode fails.
  auto image = allocate_image(rows.width(), rows.height(), rows.format(), "JPEG",
                              {.also_held = source.held_bytes(), .zeroed = false});
  if (!image) return image;
  if (auto read = rows.read(image.value().pixels.data(), image.value().row_bytes(), rows.height());
      !read) {
    return fail(read.error());
  }
  return image;
}

}  // namespace orvandel::imaging
