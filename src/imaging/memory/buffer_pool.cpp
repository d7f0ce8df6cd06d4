#include "imaging/memory/buffer_pool.h"

#include <cstdint>

namespace orvandel::imaging {
namespace {

thread_local BufferPool* installed = nullptr;

// Each buffer starts after a 64-byte head that holds its capacity, so that it can be handed back
// without its size: a vector gives back only what it asked for, not what it got.
constexpr std::size_t kHead = 64;
constexpr std::align_val_t kAlignment{64};

void* new_buffer(std::size_t capacity) {
  if (capacity > SIZE_MAX - kHead) throw std::bad_array_new_length();
  auto* head = static_cast<std::byte*>(::operator new(capacity + kHead, kAlignment));
  *reinterpret_cast<std::size_t*>(head) = capacity;
  return head + kHead;
}

std::byte* head_of(void* buffer) { return static_cast<std::byte*>(buffer) - kHead; }

std::size_t capacity_of(void* buffer) {
  return *reinterpret_cast<const std::size_t*>(head_of(buffer));
}

void delete_buffer(void* buffer) noexcept { ::operator delete(head_of(buffer), kAlignment); }

}  // namespace

BufferPool::BufferPool() : outer_(installed) { installed = this; }

BufferPool::~BufferPool() {
  release_kept();
  installed = outer_;
}

void* BufferPool::take(std::size_t bytes) {
  if (installed == nullptr || bytes < kSmallest) return new_buffer(bytes);
  return installed->take_here(bytes);
}

void BufferPool::give(void* buffer) noexcept {
  if (buffer == nullptr) return;
  const std::size_t capacity = capacity_of(buffer);
  if (installed == nullptr || capacity < kSmallest) return delete_buffer(buffer);
  try {
    installed->kept_.push_back({buffer, capacity});
  } catch (const std::bad_alloc&) {
    delete_buffer(buffer);
  }
}

// The smallest kept buffer that is large enough. When none is, the kept ones are all too small
// for this and are freed before a new buffer is taken: the memory held then never grows past
// what is in use at the moment.
void* BufferPool::take_here(std::size_t bytes) {
  auto best = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->capacity >= bytes && (best == kept_.end() || it->capacity < best->capacity)) best = it;
  }
  if (best != kept_.end()) {
    void* buffer = best->buffer;
    kept_.erase(best);
    return buffer;
  }
  release_kept();
  void* buffer = new_buffer(bytes);
  ++fresh_;
  return buffer;
}

void BufferPool::release_kept() noexcept {
  for (const Kept& kept : kept_) delete_buffer(kept.buffer);
  kept_.clear();
}

}  // namespace orvandel::imaging
