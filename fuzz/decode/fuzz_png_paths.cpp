// Feeds arbitrary bytes to the PNG decoder's libdeflate path on every vector target the processor
// runs and checks it against libpng: where both decode an image, the pixels must be the same.
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/decode/decoders.h"
#include "imaging/decode/png/png_fast_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandel::imaging;
  static const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  std::optional<orvandel::Outcome<Image>> reference;
  for (const std::int64_t target : targets) {
    hwy::SetSupportedTargetsForTest(target);
    MemorySource fast_source({data, size});
    std::vector<std::uint8_t> taken;
    auto fast = decode_common_png(fast_source, taken);
    if (!fast || !fast->ok()) continue;
    if (!reference) {
      MemorySource reference_source({data, size});
      reference.emplace(decode_png_with_libpng(reference_source));
    }
    if (reference->ok() && (reference->value().format != fast->value().format ||
                            reference->value().width != fast->value().width ||
                            reference->value().pixels != fast->value().pixels)) {
      __builtin_trap();
    }
  }
  hwy::SetSupportedTargetsForTest(0);
  return 0;
}
