#pragma once
// The common PNG case on libdeflate, which inflates two to three times faster than zlib: 8- or
// 16-bit grey, grey+alpha, RGB or RGBA, not interlaced, without a tRNS colour key.
#include <cstdint>
#include <optional>
#include <vector>

#include "common/outcome.h"
#include "imaging/decode/byte_source.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// The decoded image or its error; none when the file needs libpng's general path. Then
// `consumed` holds every byte taken from `source`, for the general path to read first.
std::optional<Outcome<Image>> decode_common_png(ByteSource& source,
                                                std::vector<std::uint8_t>& consumed);

}  // namespace orvandel::imaging
