#pragma once
// Fatal errors: a report naming the thread and the source position, then the process (or, on a
// thread started to catch them, that thread) ends.
#include <source_location>
#include <string>
#include <string_view>

namespace orvandel {

inline constexpr int kFatalExitStatus = 101;

// Writes "fatal error in thread '<name>' at <file>:<line>:<column>:" and the message to standard
// error, then ends the process with status 101 -- or only the current thread when that thread
// was started to build something whose failure its starter reports (the context thread).
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location where = std::source_location::current());

// The name shown for the calling thread in fatal error reports.
std::string current_thread_name();

}  // namespace orvandel
