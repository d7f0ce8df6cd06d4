/*
 * Builds the application context on a thread of its own with a fixed stack size and hands the
 * result to the caller. The caller blocks in pthread_join, so the job kept on its stack outlives
 * the thread. A fatal error inside the builder ends only that thread. The marker return or the
 * empty context reveals it, and the process then exits with the fatal status.
 */
#include "app/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/fatal_error.h"
#include "app/fatal_error_internal.h"

namespace orvandel {
namespace {

struct ContextJob {
  EmbeddedAssets assets;
  ContextBuilder builder;
  std::optional<ApplicationContext> context;
};

void* run_context_job(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), kContextThreadName);
  let_fatal_errors_end_this_thread();
  job->context.emplace(job->builder(std::move(job->assets)));
  return nullptr;
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

ApplicationContext build_context_on_thread(EmbeddedAssets assets, ContextBuilder builder,
                                           ThreadCreator create_thread) {
  ContextJob job{std::move(assets), builder, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextThreadStackBytes);
  pthread_t thread{};
  // The thread is created only if the stack size was accepted; either error reaches the fatal
  // message below.
  if (error == 0) error = create_thread(&thread, &attributes, run_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) fatal_error("unable to create thread with 8MiB stack: " + os_error_text(error));

  void* returned = nullptr;
  pthread_join(thread, &returned);
  // Both checks are needed: the marker catches a fatal error that ended the thread, and the empty
  // optional catches any return without a context. _Exit skips destructors and exit handlers, so
  // output is flushed by hand first.
  if (returned == fatal_thread_marker() || !job.context) {
    std::fputs("error: the generated application context failed while it was being created\n",
               stderr);
    std::fflush(nullptr);
    std::_Exit(kFatalExitStatus);
  }
  return std::move(*job.context);
}

}  // namespace orvandel
