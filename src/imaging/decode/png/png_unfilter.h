#pragma once
// Undoing PNG's per-row prediction filters in place.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

// The most rows whose Paeth filter is undone together, on any vector target.
inline constexpr std::size_t kPaethGroupMaxRows = 16;

// `data` holds `rows` filtered rows of `row_bytes` bytes, each after its filter-type byte. Leaves
// the plain rows packed from `data` on (row y at y * row_bytes); `pixel_bytes` is the filters'
// byte distance to the left neighbour. False when a row names an unknown filter. Runs of Paeth rows
// are undone together where the vector target that runs here does that faster.
bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes);

// The same with runs of Paeth rows undone together or one row at a time as `group_paeth_rows`
// says, whatever the target (a target whose vectors hold one lane has no groups): for the tests
// and benchmarks that weigh the two.
bool unfilter_rows_in_place(std::uint8_t* data, std::size_t rows, std::size_t row_bytes,
                            std::size_t pixel_bytes, bool group_paeth_rows);

// Whether the vector target that runs here undoes runs of Paeth rows together.
bool paeth_rows_grouped();

// The vector target the unfiltering runs on here (a HWY_* bit).
std::int64_t png_unfilter_target();

}  // namespace orvandel::imaging
