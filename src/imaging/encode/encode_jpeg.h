#pragma once
// Baseline JPEG: JFIF 1.02 with 1:1 density and no thumbnail, three components sampled 1x1,
// the example tables of the JPEG standard scaled by the IJG quality rule, no EXIF or ICC data.
#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// Any pixel format is converted to 8-bit RGB on the way (alpha dropped). Quality is clamped to
// 1..100. Width and height must each be 1..65535; otherwise nothing is written.
Outcome<Done> encode_jpeg(const Image& image, int quality, ByteSink& sink);

// The encoder's refusal of dimensions outside 1..65535, which needs no pixels.
Outcome<Done> jpeg_dimensions_accepted(std::uint32_t width, std::uint32_t height);

}  // namespace orvandel::imaging
