#pragma once
// The desktop shell, platform-neutral: an application builder (extensions in order, one command
// handler) that builds the application from the context, and the run that never returns.
// A platform backend (shell/gtk) implements build_platform_application.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/application_context.h"
#include "commands/command_call.h"
#include "common/outcome.h"

namespace orvandel {

// The scheme and origin of the application's own pages.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";

// A shell service the page may use, switched on by registering it.
struct Extension {
  std::string name;
};
inline Extension dialog_extension() { return {"dialog"}; }
inline Extension fs_extension() { return {"fs"}; }

// Receives every call of the program's own commands; returns false for a name it does not know.
using CommandHandler = std::function<bool(CommandCall)>;

// Ready: the event loop runs and the configured windows are open. Exit: the loop has ended.
enum class RunEvent { Ready, Exit };
using RunEventHandler = std::function<void(RunEvent)>;

struct ShellSetup {
  std::vector<Extension> extensions;  // in the order of registration
  CommandHandler command_handler;     // empty: every own command is unknown
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop; when it ends, the process ends with the shell's exit status.
  [[noreturn]] virtual void run(RunEventHandler handler) = 0;
};

using BuiltApplication = Outcome<std::unique_ptr<Application>>;

// The backend's half of ApplicationBuilder::build.
BuiltApplication build_platform_application(ShellSetup setup, ApplicationContext context);

class ApplicationBuilder {
 public:
  ApplicationBuilder& register_extension(Extension extension) {
    setup_.extensions.push_back(std::move(extension));
    return *this;
  }
  ApplicationBuilder& set_command_handler(CommandHandler handler) {
    setup_.command_handler = std::move(handler);
    return *this;
  }
  // Initialises the extensions in the order of registration; the first error stops the build.
  BuiltApplication build(ApplicationContext context) {
    return build_platform_application(std::move(setup_), std::move(context));
  }

 private:
  ShellSetup setup_;
};

// Runs a built application; a failed build ends the process with status 101 and the report
// "error while running app: " and the build error.
[[noreturn]] void run_application(BuiltApplication built, RunEventHandler handler);

}  // namespace orvandel
