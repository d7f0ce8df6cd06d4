// The program's own commands, selected by exact name. The table is the whole dispatcher: it keeps
// no state and takes no lock. A row names the command, where it runs and its adapter, which reads
// the parameters in order and calls the body.
#include <algorithm>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "account/mail_login.h"
#include "account/wechat_login.h"
#include "commands/arguments.h"
#include "commands/command_call.h"
#include "commands/compress/compress_images.h"
#include "commands/compress/read_compress_items.h"
#include "commands/open_external_url.h"
#include "runtime/task_pool.h"

namespace orvandel {
namespace {

using nlohmann::json;
// Answers keep the member order their bodies wrote (the user record, each CompressResult).
using Answer = nlohmann::ordered_json;

enum class Runs {
  InPlace,  // on the delivering (main) thread, answered before dispatch returns
  AsTask,   // in a detached task on the runtime, answered when the task ends
};

struct Command {
  std::string_view name;
  Runs runs;
  Outcome<Answer> (*run)(const CommandCall& call);
};

// Items first, then the folder: a bad `outputDir` is found only after valid items were read,
// and either failure ends the call before any file is touched.
Outcome<Answer> run_compress_images(const CommandCall& call) {
  auto items = read_required_with<std::vector<CompressItem>>(call.name, call.args, "items",
                                                             read_compress_items);
  if (!items) return fail(items.error());
  auto output_dir = read_optional<std::string>(call.name, call.args, "outputDir");
  if (!output_dir) return fail(output_dir.error());
  return compress_images(items.value(), output_dir.value());
}

Outcome<Answer> run_open_external_url(const CommandCall& call) {
  auto url = read_required<std::string>(call.name, call.args, "url");
  if (!url) return fail(url.error());
  auto opened = open_external_url(url.value());
  if (!opened) return fail(opened.error());
  return Answer(nullptr);
}

// The account commands answer the user record's JSON form.
Outcome<Answer> user_answer(const Outcome<UserAuthState>& user) {
  if (!user) return fail(user.error());
  return to_json(user.value());
}

Outcome<Answer> run_login_with_mail(const CommandCall& call) {
  auto mail = read_required<std::string>(call.name, call.args, "mail");
  if (!mail) return fail(mail.error());
  auto password = read_required<std::string>(call.name, call.args, "password");
  if (!password) return fail(password.error());
  return user_answer(login_with_mail(mail.value(), password.value()));
}

Outcome<Answer> run_fetch_user_info(const CommandCall& call) {
  auto uid = read_required<std::string>(call.name, call.args, "uid");
  if (!uid) return fail(uid.error());
  auto token = read_required<std::string>(call.name, call.args, "token");
  if (!token) return fail(token.error());
  return user_answer(fetch_user_info(uid.value(), token.value()));
}

Outcome<Answer> run_start_wechat_login(const CommandCall& call) {
  return user_answer(start_wechat_login(call.app));
}

constexpr Command kCommands[] = {
    {"compress_images", Runs::InPlace, run_compress_images},
    {"open_external_url", Runs::AsTask, run_open_external_url},
    {"login_with_mail", Runs::AsTask, run_login_with_mail},
    {"fetch_user_info", Runs::AsTask, run_fetch_user_info},
    {"start_wechat_login", Runs::AsTask, run_start_wechat_login},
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
  auto answer = call.answer;
  auto started =
      spawn_detached([command = *found, call = std::move(call)] { run_and_answer(command, call); });
  if (!started) answer->reject(started.error());
  return true;
}

}  // namespace orvandel
