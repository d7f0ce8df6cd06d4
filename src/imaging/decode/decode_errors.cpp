/*
 * Builds the failure messages that decoders share, and checks the decoding budget before pixel
 * memory is allocated. fits_budget bounds width, height and bytes per pixel against
 * kDecodeBudgetBytes less what the decoder already holds. allocate_image rejects empty or
 * oversized images through it, then sizes the pixel buffer and turns allocation failure into a
 * message.
 */
#include "imaging/decode/decode_errors.h"

#include <cstring>
#include <new>

namespace orvandel::imaging {

Failure os_error(int error_number) {
  // The system text comes first, then the errno number in parentheses.
  return fail(std::string(std::strerror(error_number)) + " (os error " +
              std::to_string(error_number) + ")");
}

Failure corrupt_image(std::string_view format_name, std::string_view detail) {
  return fail("failed to decode the " + std::string(format_name) +
              " image: " + std::string(detail));
}

Failure unsupported_feature(std::string_view format_name, std::string_view detail) {
  return fail("unsupported " + std::string(format_name) + " image: " + std::string(detail));
}

Failure unsupported_format(std::string_view extension) {
  if (extension.empty()) return fail("unsupported image format: the file name has no extension");
  return fail("unsupported image format: ." + std::string(extension));
}

Failure too_large(std::uint64_t width, std::uint64_t height, std::string_view format_name) {
  return fail("the " + std::string(format_name) + " image of " + std::to_string(width) + " x " +
              std::to_string(height) + " pixels needs more memory than the decoding limit of " +
              std::to_string(kDecodeBudgetBytes) + " bytes");
}

bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                 std::uint64_t also_held) {
  // Checked first so that the subtraction below cannot wrap.
  if (also_held > kDecodeBudgetBytes) return false;
  const std::uint64_t budget = kDecodeBudgetBytes - also_held;
  if (width == 0 || height == 0) return true;
  // Once height <= budget / width, width * height cannot overflow; for example, with a budget of
  // 1000, width 10, height 30 and 4 bytes per pixel, 30 <= 100 passes but 300 <= 250 fails.
  if (width > budget || height > budget / width) return false;
  // Floor division keeps this exact: w * h * bpp <= budget holds exactly when w * h <= budget /
  // bpp.
  return width * height <= budget / bytes_per_pixel;
}

Outcome<Image> allocate_image(std::uint64_t width, std::uint64_t height, PixelFormat format,
                              std::string_view format_name, Allocation allocation) {
  // Empty images fail here as corrupt, although fits_budget accepts them.
  if (width == 0 || height == 0) return corrupt_image(format_name, "the image has no pixels");
  // The Image fields are 32-bit, so larger dimensions are refused before the casts below.
  if (width > UINT32_MAX || height > UINT32_MAX ||
      !fits_budget(width, height, format.bytes_per_pixel(), allocation.also_held)) {
    return too_large(width, height, format_name);
  }
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.format = format;
  try {
    // The product cannot overflow, because fits_budget has bounded it by the budget.
    image.pixels.resize(width * height * format.bytes_per_pixel());
    if (allocation.zeroed) std::memset(image.pixels.data(), 0, image.pixels.size());
  } catch (const std::bad_alloc&) {
    return fail("not enough memory for the " + std::string(format_name) + " image");
  }
  return image;
}

}  // namespace orvandel::imaging
