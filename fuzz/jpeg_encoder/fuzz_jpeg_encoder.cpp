// Differential fuzzing of the own JPEG encoder on every Highway target the processor runs: any
// size, quality, pixel layout and content must give libjpeg's bytes exactly. The input's first
// five bytes choose width, height, quality and channels; the rest, repeated, are the samples.
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_own.h"

using namespace orvandel::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  Image image;
  image.width = 1 + (data[0] | data[1] << 8) % 300;
  image.height = 1 + data[2] % 40;
  const int quality = 1 + data[3] % 100;
  image.format = PixelFormat{SampleType::U8, static_cast<std::uint8_t>(data[4] & 1 ? 4 : 3)};
  data += 5;
  size -= 5;
  image.pixels.resize(image.row_bytes() * image.height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = size == 0 ? std::byte{0} : static_cast<std::byte>(data[i % size]);
  MemorySink theirs;
  if (!encode_jpeg_libjpeg(image, quality, theirs).ok()) __builtin_trap();
  for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    MemorySink ours;
    const bool ours_ok = encode_jpeg_own(image, quality, ours).ok();
    if (!ours_ok || jpeg_own_encoder_target() != target || ours.bytes() != theirs.bytes())
      __builtin_trap();
  }
  hwy::SetSupportedTargetsForTest(0);
  return 0;
}
