// Replaces the global operator new of this test program (plain and aligned forms) to count the
// large allocations; the matching deletes stay the library's, which free what malloc gave.
#include "large_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace orvandel::testing {
namespace {

// Counts allocations of at least kLargeAllocation over the whole run; it is never reset, so
// callers compare differences.
std::atomic<std::size_t> large{0};
// The largest size requested since the last reset_largest_allocation.
std::atomic<std::size_t> largest{0};

void* counted(std::size_t size, std::size_t alignment) {
  if (size >= kLargeAllocation) large.fetch_add(1, std::memory_order_relaxed);
  std::size_t seen = largest.load(std::memory_order_relaxed);
  // On failure compare_exchange_weak reloads seen, so the loop retries only while size is still
  // larger. With concurrent requests of 2 MiB and 3 MiB, largest ends at 3 MiB in either order.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  void* p = nullptr;
  // Alignments up to max_align_t are met by malloc, and larger ones need posix_memalign. A zero
  // size is raised to 1 or to the alignment, so a request for nothing still gets a non-null
  // pointer.
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size == 0 ? 1 : size);
  } else if (::posix_memalign(&p, alignment, size == 0 ? alignment : size) != 0) {
    p = nullptr;
  }
  // A replaced operator new must throw rather than return null.
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

std::size_t large_allocations() { return large.load(std::memory_order_relaxed); }

std::size_t largest_allocation() { return largest.load(std::memory_order_relaxed); }

void reset_largest_allocation() { largest.store(0, std::memory_order_relaxed); }

}  // namespace orvandel::testing

// The plain forms pass the default alignment, so they take the malloc branch.
void* operator new(std::size_t size) {
  return orvandel::testing::counted(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size) {
  return orvandel::testing::counted(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return orvandel::testing::counted(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return orvandel::testing::counted(size, static_cast<std::size_t>(alignment));
}
// free releases memory from both malloc and posix_memalign, so every delete form, sized or
// aligned, ends the same way.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
