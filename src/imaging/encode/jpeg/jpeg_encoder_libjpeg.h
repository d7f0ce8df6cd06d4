#pragma once
// The JPEG profile of encode_jpeg.h written by libjpeg: the path where the own encoder's target
// is not one it is faster on, and the reference the own encoder is held to byte for byte.
#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// Dimensions are checked by the caller; quality is clamped to 1..100.
Outcome<Done> encode_jpeg_libjpeg(const Image& image, int quality, ByteSink& sink);

}  // namespace orvandel::imaging
