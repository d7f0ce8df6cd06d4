#pragma once
// Exact separable Lanczos3 resampling (vertical pass, then horizontal) for every pixel format.
#include <cstdint>

#include "common/outcome.h"
#include "imaging/image.h"
#include "imaging/resize/row_source.h"

namespace orvandel::imaging {

// The result keeps the source's pixel format. Fails, without allocating, when the result and
// the filter tables together would exceed the decode budget, and fails when memory runs out.
// A target with a zero dimension gives an empty image of that size.
Outcome<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height);
// The same over rows that may still be decoding: each is asked for once the rows above it are
// done with, and a failure to give them fails the resize.
Outcome<Image> resize_lanczos3(RowSource& source, std::uint32_t width, std::uint32_t height);

struct SourceShape {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format;
};

// The resize's memory check alone, so that a caller can refuse a target before doing any work.
Outcome<Done> resize_fits_budget(const SourceShape& source, std::uint32_t width,
                                 std::uint32_t height);

}  // namespace orvandel::imaging
