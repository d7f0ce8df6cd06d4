#pragma once
// PNG: 8-bit RGBA, no interlacing, the fastest deflate setting, the filter chosen row by row,
// no ICC or EXIF chunks.
#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// Any pixel format is converted to 8-bit RGBA on the way. Width and height must be at least 1;
// otherwise nothing is written.
Outcome<Done> encode_png(const Image& image, ByteSink& sink);

}  // namespace orvandel::imaging
