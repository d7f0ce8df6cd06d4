#pragma once
// Exact separable Lanczos3 resampling (vertical pass, then horizontal) for every pixel format.
#include <cstdint>

#include "common/outcome.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// The result keeps the source's pixel format. Fails, without allocating, when the result and
// the filter tables together would exceed the decode budget, and fails when memory runs out.
// A target with a zero dimension gives an empty image of that size.
Outcome<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height);

// The resize's memory check alone, so that a caller can refuse a target before doing any work.
Outcome<Done> resize_fits_budget(const Image& source, std::uint32_t width, std::uint32_t height);

}  // namespace orvandel::imaging
