#pragma once
// Large buffers (pixels, file bytes, encoder buffers) that a batch hands from one item to the
// next. A buffer of tens of megabytes taken fresh from the system for every item is faulted in
// and zero-filled page by page, which costs more than the resize itself; kept by the batch, the
// next item's buffers land in memory that is already mapped.
//
// A BufferPool serves the thread that made it, for as long as it lives; without one, the
// allocator takes memory from operator new and gives it straight back. Buffers are not
// zero-filled either way: whoever needs zeros writes them.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace orvandel::imaging {

class BufferPool {
 public:
  BufferPool();
  ~BufferPool();
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // Buffers below this size come and go through operator new alone: the heap reuses them well.
  static constexpr std::size_t kSmallest = 256 * 1024;

  // At least `bytes` of memory, 64-byte aligned, from this thread's pool when one is installed.
  static void* take(std::size_t bytes);
  // A buffer of take(); kept by this thread's pool, or freed when there is none.
  static void give(void* buffer) noexcept;

  // Buffers this pool had to get from operator new, rather than from its kept ones.
  std::size_t fresh_buffers() const { return fresh_; }

 private:
  struct Kept {
    void* buffer;
    std::size_t capacity;
  };
  void* take_here(std::size_t bytes);
  void release_kept() noexcept;

  BufferPool* outer_;
  std::vector<Kept> kept_;
  std::size_t fresh_ = 0;
};

// A std::allocator that goes through the pool and leaves new elements uninitialised.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(BufferPool::take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { BufferPool::give(p); }

  // resize() of a buffer about to be overwritten should not write every byte first.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const PoolAllocator&, const PoolAllocator&) { return true; }
};

template <class T>
using PooledVector = std::vector<T, PoolAllocator<T>>;

}  // namespace orvandel::imaging
