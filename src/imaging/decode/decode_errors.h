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

// An image of the given dimensions with zero-filled pixels, or a failure when it has no pixels or
// would take more than the decoding budget. Called before any pixel memory is touched.
Outcome<Image> allocate_image(std::uint64_t width, std::uint64_t height, PixelFormat format,
                              std::string_view format_name);

// The image would need more memory than the decoding budget allows.
Failure too_large(std::uint64_t width, std::uint64_t height, std::string_view format_name);

// Whether `width` x `height` x `bytes_per_pixel` fits the budget; overflow-safe.
bool fits_budget(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

}  // namespace orvandel::imaging
