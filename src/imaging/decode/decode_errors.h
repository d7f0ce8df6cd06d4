#pragma once
// The texts of decoding failures, shared by every decoder so they read alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/outcome.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// "<system message> (os error N)", the form every file-system failure is shown in.
Failure os_error(int error_number);

// The data does not form a valid image of the named format.
Failure corrupt_image(std::string_view format_name, std::string_view detail);

// The file is valid but uses a feature no decoder here handles.
Failure unsupported_feature(std::string_view format_name, std::string_view detail);

// The extension names no format, or one without a decoder.
Failure unsupported_format(std::string_view extension);

// What a decoder holds besides the image while it decodes, and whether it writes every pixel.
struct Allocation {
  // Counted against the decoding budget with the pixels: the file's bytes when the decoder holds
  // the whole file, a library's own copy of the pixels, and the like.
  std::uint64_t also_held = 0;
  // A decoder that fails unless it has written every pixel need not have them zeroed first.
  bool zeroed = true;
};

// An image of the given dimensions, or a failure when it has no pixels or, together with what
// the decoder also holds, would take more than the decoding budget. Called before any pixel
// memory is touched.
Outcome<Image> allocate_image(std::uint64_t width, std::uint64_t height, PixelFormat format,
                              std::string_view format_name, Allocation allocation = {});

// The image would need more memory than the decoding budget allows.
Failure too_large(std::uint64_t width, std::uint64_t height, std::string_view format_name);

// Whether `width` x `height` x `bytes_per_pixel`, and `also_held` bytes with it, fit the budget;
// overflow-safe.
bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel,
                 std::uint64_t also_held = 0);

}  // namespace orvandel::imaging
