// Feeds arbitrary bytes to every decoder in turn, the library-backed ones included: our glue around
// each library (error handlers, budget checks, buffer sizes) must turn any input into an image or
// an error.
#include <cstddef>
#include <cstdint>

#include "imaging/decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvandel::imaging::ImageFormat;
  for (int f = 0; f <= static_cast<int>(ImageFormat::Avif); ++f) {
    auto image = orvandel::imaging::decode_bytes(static_cast<ImageFormat>(f), {data, size});
    if (image.ok() &&
        image.value().pixels.size() != image.value().row_bytes() * image.value().height) {
      __builtin_trap();
    }
  }
  return 0;
}
