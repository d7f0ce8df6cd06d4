/*
 * Ends the process on a failed build; otherwise it hands control to the application's
 * never-returning run.
 */
#include <cstdlib>

#include "app/fatal_error.h"
#include "shell/shell.h"

namespace orvandel {

void run_application(BuiltApplication built, RunEventHandler handler) {
  if (!built) fatal_error("error while running app: " + built.error());
  built.value()->run(std::move(handler));
  std::abort();  // run() never returns
}

}  // namespace orvandel
