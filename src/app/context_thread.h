#pragma once
// Builds the application context on its own named thread with a deep stack, and waits for it.
#include <pthread.h>

#include <cstddef>

#include "app/application_context.h"

namespace orvandel {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "context-builder";

using ContextBuilder = ApplicationContext (*)(EmbeddedAssets);
using ThreadCreator = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Moves the assets into the thread, runs the builder there and returns its context. When the
// thread cannot be created, or the builder ends by a fatal error, the process ends with status 101.
ApplicationContext build_context_on_thread(EmbeddedAssets assets,
                                           ContextBuilder builder = build_application_context,
                                           ThreadCreator create_thread = pthread_create);

}  // namespace orvandel
