/*
 * Reports a fatal error on standard error with the calling thread's name and source position. It
 * then ends the whole process with kFatalExitStatus. On a thread that called
 * let_fatal_errors_end_this_thread, it ends only that thread, and pthread_join receives
 * fatal_thread_marker's address.
 */
#include "app/fatal_error.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/fatal_error_internal.h"

namespace orvandel {
namespace {

thread_local bool t_fatal_ends_thread = false;

}  // namespace

void* fatal_thread_marker() {
  static int marker;
  return &marker;
}

void let_fatal_errors_end_this_thread() { t_fatal_ends_thread = true; }

std::string current_thread_name() {
  // The thread whose kernel id equals the process id is the process's first thread, which is
  // reported as main whatever name it carries.
  if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    return "<unnamed>";
  return name;
}

void fatal_error(std::string_view message, std::source_location where) {
  std::fprintf(stderr, "fatal error in thread '%s' at %s:%u:%u:\n%.*s\n",
               current_thread_name().c_str(), where.file_name(), where.line(), where.column(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // The thread that started this one reports and ends the process itself.
  if (t_fatal_ends_thread) pthread_exit(fatal_thread_marker());
  // _Exit skips stream flushing, so every open stream is flushed here first.
  std::fflush(nullptr);
  std::_Exit(kFatalExitStatus);
}

}  // namespace orvandel
