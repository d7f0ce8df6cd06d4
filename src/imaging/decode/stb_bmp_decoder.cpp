// BMP through stb_image, compiled here with only its BMP reader.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include "imaging/decode/stb_decoder.h"

namespace orvandel::imaging {

Outcome<Image> decode_bmp(Bytes bytes) { return stb::decode(bytes, "BMP", SampleType::U8); }

}  // namespace orvandel::imaging
