#pragma once
// Between fatal_error and the threads that catch it (context_thread.cpp).

namespace orvandel {

// What a thread that ended by a fatal error returns to pthread_join.
void* fatal_thread_marker();
// From now on a fatal error on the calling thread ends only this thread.
void let_fatal_errors_end_this_thread();

}  // namespace orvandel
