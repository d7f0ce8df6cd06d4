// libjpeg's memory, taken from the batch's buffer pool. libjpeg gets all its memory through these
// four functions, which it calls through the dynamic linker; defined in the program, they take
// the place of the library's own (plain malloc and free). A progressive file's whole coefficient
// set (tens of megabytes) would otherwise be mapped, faulted in and zero-filled afresh for every
// item. On a thread without a pool the buffers come from operator new and go straight back, as
// they did from malloc.
#include <cstddef>

#include "imaging/memory/buffer_pool.h"

namespace {

using orvandel::imaging::BufferPool;

// libjpeg expects null when memory runs out, and fails the image with its own error.
void* take_or_null(std::size_t bytes) noexcept {
  try {
    return BufferPool::take(bytes == 0 ? 1 : bytes);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

// The first argument is libjpeg's j_common_ptr; these functions never look at it.
extern "C" {
void* jpeg_get_small(void*, std::size_t bytes) { return take_or_null(bytes); }
void jpeg_free_small(void*, void* object, std::size_t) { BufferPool::give(object); }
void* jpeg_get_large(void*, std::size_t bytes) { return take_or_null(bytes); }
void jpeg_free_large(void*, void* object, std::size_t) { BufferPool::give(object); }
}
