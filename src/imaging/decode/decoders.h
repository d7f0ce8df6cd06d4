#pragma once
// One decoder per format. The streaming ones read from a ByteSource so that a large photo passes
// through a small buffer; the others take the whole file, which they need for random access.
#include <cstdint>
#include <span>

#include "common/outcome.h"
#include "imaging/decode/byte_source.h"
#include "imaging/image.h"

namespace orvandel::imaging {

using Bytes = std::span<const std::uint8_t>;

Outcome<Image> decode_jpeg(ByteSource& source);
Outcome<Image> decode_png(ByteSource& source);
// libpng alone, without the fast path for common layouts; the tests compare the two.
Outcome<Image> decode_png_with_libpng(ByteSource& source);
Outcome<Image> decode_gif(ByteSource& source);
Outcome<Image> decode_webp(Bytes bytes);
Outcome<Image> decode_tiff(Bytes bytes);
Outcome<Image> decode_openexr(Bytes bytes);
Outcome<Image> decode_qoi(Bytes bytes);
Outcome<Image> decode_tga(Bytes bytes);
Outcome<Image> decode_bmp(Bytes bytes);
// Written here: no packaged library decodes these well.
Outcome<Image> decode_netpbm(Bytes bytes);
Outcome<Image> decode_ico(Bytes bytes);
Outcome<Image> decode_dds(Bytes bytes);
Outcome<Image> decode_farbfeld(Bytes bytes);
Outcome<Image> decode_hdr(Bytes bytes);

}  // namespace orvandel::imaging
