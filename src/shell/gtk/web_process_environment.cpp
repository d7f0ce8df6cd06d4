// What the web processes start with, set in this process's environment, which WebKit's processes
// inherit. A variable the user set keeps the user's value.
#include "shell/gtk/web_process_environment.h"

#include <cstdlib>
#include <string>

#include "common/child_environment.h"

namespace orvandel::gtk {
namespace {

// The page's image work (decoded photographs, canvases, the JPEG encoder's buffers) allocates tens
// of megabytes at a time from the encoder workers' threads, through the C library's allocator.
// By default each thread gets its own arena, whose heaps cannot hold a block above 64 MiB, and any
// block above 32 MiB is mapped afresh and unmapped when freed: every large canvas then costs a
// page fault per 4 KiB, which on these machines took about half of the workers' time; and memory
// one worker freed could not serve another, so the process held the sum of every worker's own
// peak. One arena, large blocks from its heap, and free memory returned only above a quarter of a
// gigabyte keep that memory reused, across threads, without the faults.
constexpr const char* kAllocatorTunables =
    "glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=536870912:"
    "glibc.malloc.trim_threshold=268435456";

void tune_allocator() {
  std::string tunables = kAllocatorTunables;
  // Tunables named twice take the last value: what the user set still wins.
  if (const char* users = std::getenv("GLIBC_TUNABLES"); users && *users)
    tunables += std::string(":") + users;
  set_for_web_processes("GLIBC_TUNABLES", tunables);
}

// Painted through GL, every image the page shows is also kept as a texture with its mipmaps; with
// the software GL these machines have (llvmpipe), that is about 8 bytes a pixel more in the web
// process (ten listed photographs of 6-20 MP: 1.6 GB against 0.75 GB), for no speed. The 2D
// canvas is kept off GL for the same reason (see web_window.cpp).
void paint_on_cpu() {
  if (!std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING"))
    set_for_web_processes("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
}

}  // namespace

void prepare_web_process_environment() {
  tune_allocator();
  paint_on_cpu();
}

}  // namespace orvandel::gtk
