// The page's image work (decoded photographs, canvases, the JPEG encoder's buffers) allocates tens
// of megabytes at a time from the encoder workers' threads, through the C library's allocator.
// By default each thread gets its own arena, whose heaps cannot hold a block above 64 MiB, and any
// block above 32 MiB is mapped afresh and unmapped when freed: every large canvas then costs a
// page fault per 4 KiB, which on these machines took about half of the workers' time; and memory
// one worker freed could not serve another, so the process held the sum of every worker's own peak.
// One arena, large blocks from its heap, and free memory returned only above a quarter of a
// gigabyte keep that memory reused, across threads, without the faults.
#include "shell/gtk/web_process_allocator.h"

#include <cstdlib>
#include <string>

#include "common/child_environment.h"

namespace orvandel::gtk {

void tune_web_process_allocator() {
  std::string tunables =
      "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=536870912:"
      "glibc.malloc.trim_threshold=268435456";
  // What the user set comes last, so it still wins.
  if (const char* users = std::getenv("GLIBC_TUNABLES"); users && *users)
    tunables += std::string(":") + users;
  set_for_web_processes("GLIBC_TUNABLES", tunables);
}

}  // namespace orvandel::gtk
