#pragma once
// Counts the allocations of this test program that are large enough to be given their own
// mapping by the system allocator: the buffers of pixels and files that a batch should reuse.
#include <cstddef>

namespace orvandel::testing {

inline constexpr std::size_t kLargeAllocation = 1024 * 1024;

// Large allocations through operator new since the program started.
std::size_t large_allocations();

// The size of the largest allocation through operator new since the last reset.
std::size_t largest_allocation();
void reset_largest_allocation();

}  // namespace orvandel::testing
