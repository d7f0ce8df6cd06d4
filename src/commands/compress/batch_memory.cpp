#include "commands/compress/batch_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvandel {
namespace {

#if defined(__GLIBC__)
// glibc's own defaults, restored when the batch ends.
constexpr int kDefaultMmapMax = 65536;
constexpr int kDefaultTrimThreshold = 128 * 1024;
// Large blocks come from the heap instead of separate mappings, and a free at the top of the
// heap returns memory to the system only past this much.
constexpr int kBatchTrimThreshold = 1 << 30;
#endif

}  // namespace

BatchMemory::BatchMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, kBatchTrimThreshold);
#endif
}

BatchMemory::~BatchMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, kDefaultMmapMax);
  mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
  malloc_trim(0);
#endif
}

}  // namespace orvandel
