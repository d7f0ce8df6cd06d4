// HDR through stb_image, compiled here with only its HDR reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "imaging/decode/stb_decoder.h"

namespace orvandel::imaging {

Outcome<Image> decode_hdr(Bytes bytes) { return stb::decode(bytes, "HDR", SampleType::F32); }

}  // namespace orvandel::imaging
