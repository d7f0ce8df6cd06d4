#pragma once
// Shared glue for the formats stb_image decodes (TGA, BMP). Each format's file compiles
// stb_image with only that one format enabled, so the extension alone picks the decoder: stb never
// guesses another format from the content.
//
// Include after stb_image.h was included with STB_IMAGE_STATIC and one STBI_ONLY_ define.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging::stb {
// Each including file has its own stb_image, so this glue must not be shared between them.
namespace {

struct FreeDeleter {
  void operator()(void* p) const { stbi_image_free(p); }
};

// The fewest bytes a file of these dimensions can have. stb_image reads zeros past the end of its
// input, so a cut file, or a small one with a lying header, would decode "successfully".
using LeastBytes = std::uint64_t (*)(Bytes bytes, std::uint64_t width, std::uint64_t height);

// Decodes with the sample type the format holds (16-bit where the file has it).
Outcome<Image> decode(Bytes bytes, const char* name, SampleType sample, LeastBytes least_bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("the file is too large");
  const auto* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) {
    return corrupt_image(name, stbi_failure_reason());
  }
  if (sample == SampleType::U8 && stbi_is_16_bit_from_memory(data, size)) sample = SampleType::U16;
  if (channels < 1 || channels > 4) return corrupt_image(name, "invalid channel count");
  const PixelFormat format{sample, static_cast<std::uint8_t>(channels)};
  const auto columns = static_cast<std::uint64_t>(width);
  const auto rows = static_cast<std::uint64_t>(height);
  // stb_image decodes into its own buffer, copied into the image afterwards: both count, with
  // the file.
  const std::uint64_t library_copy = fits_budget(columns, rows, format.bytes_per_pixel())
                                         ? columns * rows * format.bytes_per_pixel()
                                         : kDecodeBudgetBytes;
  auto image = allocate_image(columns, rows, format, name,
                              {.also_held = bytes.size() + library_copy, .zeroed = false});
  if (!image) return image;
  if (bytes.size() < least_bytes(bytes, image.value().width, image.value().height)) {
    return corrupt_image(name, "the data ends early");
  }

  int w = 0, h = 0, n = 0;
  std::unique_ptr<void, FreeDeleter> decoded;
  if (sample == SampleType::U16) {
    decoded.reset(stbi_load_16_from_memory(data, size, &w, &h, &n, 0));
  } else {
    decoded.reset(stbi_load_from_memory(data, size, &w, &h, &n, 0));
  }
  if (!decoded) return corrupt_image(name, stbi_failure_reason());
  if (w != width || h != height || n != channels) return corrupt_image(name, "inconsistent header");
  std::memcpy(image.value().pixels.data(), decoded.get(), image.value().pixels.size());
  return image;
}

}  // namespace
}  // namespace orvandel::imaging::stb
