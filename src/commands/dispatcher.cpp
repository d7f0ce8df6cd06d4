// The program's own commands, selected by exact name. The table is the whole dispatcher: it keeps
// no state and takes no lock. A row names the command, where it runs and its adapter, which reads
// the parameters in order and calls the body.
#include <algorithm>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/arguments.h"
#include "commands/command_call.h"
#include "commands/open_external_url.h"
#include "runtime/task_pool.h"

namespace orvandel {
namespace {

using nlohmann::json;

enum class Runs {
  InPlace,  // on the delivering (main) thread, answered before dispatch returns
  AsTask,   // in a detached task on the runtime, answered when the task ends
};

struct Command {
  std::string_view name;
  Runs runs;
  Outcome<json> (*run)(const CommandCall& call);
};

Outcome<json> run_open_external_url(const CommandCall& call) {
  auto url = read_required<std::string>(call.name, call.args, "url");
  if (!url) return fail(url.error());
  auto opened = open_external_url(url.value());
  if (!opened) return fail(opened.error());
  return json(nullptr);
}

constexpr Command kCommands[] = {
    {"open_external_url", Runs::AsTask, run_open_external_url},
};

void run_and_answer(const Command& command, const CommandCall& call) {
  try {
    auto outcome = command.run(call);
    if (outcome)
      call.answer->resolve(std::move(outcome.value()));
    else
      call.answer->reject(outcome.error());
  } catch (const std::exception& error) {
    // Bodies report failures as values; this only keeps a stray exception from leaving the
    // page's promise unsettled.
    call.answer->reject(error.what());
  }
}

}  // namespace

bool dispatch_command(CommandCall call) {
  auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                            [&](const Command& command) { return command.name == call.name; });
  if (found == std::end(kCommands)) return false;
  if (found->runs == Runs::InPlace) {
    run_and_answer(*found, call);
    return true;
  }
  spawn_detached([command = *found, call = std::move(call)] { run_and_answer(command, call); });
  return true;
}

}  // namespace orvandel
