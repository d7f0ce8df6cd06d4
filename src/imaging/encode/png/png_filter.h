#pragma once
// Adaptive PNG row filtering: each row gets the filter type whose output has the smallest sum of
// absolute values taken as signed bytes (the heuristic PNG's authors recommend); ties go to the
// lower type.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

// Writes the filter type byte and the filtered row (length bytes) to out[0..length].
// `previous` is the unfiltered row above (a row of zeros for the first row). Both rows must be
// preceded by bytes_per_pixel readable zero bytes, so that the left neighbours of the first
// pixel read as zero. `scratch` holds 4 * length bytes.
void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                    unsigned bytes_per_pixel, std::uint8_t* scratch, std::uint8_t* out);

// The vector target filter_png_row runs on here (a HWY_* bit).
std::int64_t png_filter_target();

}  // namespace orvandel::imaging
