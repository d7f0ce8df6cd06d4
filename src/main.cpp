// Orvandel's entry: registers the shell's services, installs the command dispatcher, builds the
// application context on its own thread and hands it to the shell, whose event loop then owns
// the main thread until the process ends. Every failure here ends the process with status 101.
#include "app/context_thread.h"
#include "commands/command_call.h"
#include "shell/shell.h"

int main() {
  using namespace orvandel;
  ApplicationBuilder builder;
  builder.register_extension(dialog_extension());
  builder.register_extension(fs_extension());
  builder.set_command_handler(dispatch_command);

  ApplicationContext context = build_context_on_thread(embedded_assets());

  run_application(builder.build(std::move(context)), [](RunEvent) {});
}
