// Feeds arbitrary bytes to the hdr decoder: it must fail or succeed, never crash or overrun.
#include <cstddef>
#include <cstdint>

#include "imaging/decode/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = orvandel::imaging::decode_hdr({data, size});
  if (image.ok() &&
      image.value().pixels.size() != image.value().row_bytes() * image.value().height) {
    __builtin_trap();
  }
  return 0;
}
