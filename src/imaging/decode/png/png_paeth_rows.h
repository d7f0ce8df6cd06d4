#pragma once
// Paeth's filter undone on several consecutive rows at once. One row is a chain: every pixel
// waits for its left neighbour, so a row alone runs at the latency of that chain. Row j only
// needs row j - 1 one pixel ahead, so the rows of a group advance together on a diagonal, each
// one pixel behind the row above it, and their chains overlap.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

inline constexpr std::size_t kPaethGroupRows = 8;

// True when the processor can run paeth_row_group.
bool paeth_row_group_available();

// Undoes Paeth on `count` rows (1 to kPaethGroupRows) in place: row j's filtered bytes start at
// first + j * stride, and become its plain bytes at the same place. `above` is the plain row
// before the group. 3 or 4 bytes per pixel. With 3, each row's last pixel also reads the byte
// after the row, which must exist; every byte written is either a row's own or rewritten with the
// value it had. `stride` * kPaethGroupRows must stay below 2^31.
void paeth_row_group(std::uint8_t* first, std::size_t stride, const std::uint8_t* above,
                     std::size_t pixels, std::size_t pixel_bytes, std::size_t count);

}  // namespace orvandel::imaging
