#pragma once

namespace orvandel::gtk {

// Before the web context exists: sets how the C library's allocator of the web processes keeps
// memory (see the .cpp for why).
void tune_web_process_allocator();

}  // namespace orvandel::gtk
