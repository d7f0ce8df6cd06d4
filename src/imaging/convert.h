#pragma once
// Conversion of one row of any pixel format to 8-bit RGB or RGBA, the encoders' inputs.
// Alpha is dropped for RGB, never blended; grey is repeated into the three colours; 16-bit and
// float samples are scaled to 8 bits (floats clamped to 0..1 first); RGBA gains an opaque alpha
// where the source has none.
#include <cstdint>

#include "imaging/image.h"

namespace orvandel::imaging {

// `out` holds width * 3 bytes.
void row_to_rgb8(const Image& image, std::uint32_t y, std::uint8_t* out);
// `out` holds width * 4 bytes.
void row_to_rgba8(const Image& image, std::uint32_t y, std::uint8_t* out);

}  // namespace orvandel::imaging
