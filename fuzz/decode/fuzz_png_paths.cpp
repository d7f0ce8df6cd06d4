// Feeds arbitrary bytes to the PNG decoder's libdeflate path and checks it against libpng: where
// both decode an image, the pixels must be the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/decode/decoders.h"
#include "imaging/decode/png/png_fast_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel::imaging;
  MemorySource fast_source({data, size});
  std::vector<std::uint8_t> taken;
  auto fast = decode_common_png(fast_source, taken);
  if (!fast || !fast->ok()) return 0;
  MemorySource reference_source({data, size});
  auto reference = decode_png_with_libpng(reference_source);
  if (reference.ok() && (reference.value().format != fast->value().format ||
                         reference.value().width != fast->value().width ||
                         reference.value().pixels != fast->value().pixels)) {
    __builtin_trap();
  }
  return 0;
}
