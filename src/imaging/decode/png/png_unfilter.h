#pragma once
// Undoing PNG's per-row prediction filters in place.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

// `data` holds `rows` filtered rows of `row_bytes` bytes, each after its filter-type byte. Leaves
// the plain rows packed from `data` on (row y at y * row_bytes); `pixel_bytes` is the filters'
// byte distance to the left neighbour. False when a row names an unknown filter.
bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes);

}  // namespace orvandel::imaging
