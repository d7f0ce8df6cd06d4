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

// The encoder's own checks, which need no pixels: the format's limits on the dimensions, and the
// memory its buffers would take (filtered rows and compressed data, within the decode budget).
Outcome<Done> png_dimensions_accepted(std::uint32_t width, std::uint32_t height);
Outcome<Done> png_fits_budget(std::uint32_t width, std::uint32_t height);

}  // namespace orvandel::imaging
