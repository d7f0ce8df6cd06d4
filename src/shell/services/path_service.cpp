/*
 * Registers each path operation as a synchronous handler on the service table. Each handler reads
 * its argument from the call and answers through Reply; a missing or ill-typed argument becomes a
 * failure reply and the path function is not run.
 */
#include "shell/services/path_service.h"

#include <cstdlib>
#include <filesystem>

#include "commands/arguments.h"
#include "shell/services/path_ops.h"

namespace orvandel {
namespace {

using nlohmann::json;

// Only "home" and "temp" are known. temp uses $TMPDIR when it is set and non-empty, else "/tmp",
// and unlike home it is not normalised.
Outcome<std::string> standard_folder(const std::string& name) {
  if (name == "home") return home_folder();
  if (name == "temp") {
    const char* temp = std::getenv("TMPDIR");
    return std::string(temp && *temp ? temp : "/tmp");
  }
  return fail("unknown standard folder " + name);
}

// An operation that takes one `path` and answers with f(path).
template <class F>
void add_on_path(ServiceTable& table, const char* operation, F f) {
  // f is captured by copy, so a plain function such as normalize_path can be passed in directly.
  table.add_sync(operation, [f](const ServiceCall& call) {
    auto path = read_required<std::string>(call.operation, call.args, "path");
    return path ? Reply::of(f(path.value())) : Reply::failure(path.error());
  });
}

template <class F>
void add_on_paths(ServiceTable& table, const char* operation, F f) {
  table.add_sync(operation, [f](const ServiceCall& call) {
    auto paths = read_required<std::vector<std::string>>(call.operation, call.args, "paths");
    return paths ? Reply::of(f(paths.value())) : Reply::failure(paths.error());
  });
}

}  // namespace

void register_path_service(ServiceTable& table) {
  table.add_sync("path:resolve-folder", [](const ServiceCall& call) {
    auto name = read_required<std::string>(call.operation, call.args, "folder");
    if (!name) return Reply::failure(name.error());
    auto folder = standard_folder(name.value());
    return folder ? Reply::of(folder.value()) : Reply::failure(folder.error());
  });
  add_on_paths(table, "path:resolve", [](const std::vector<std::string>& parts) {
    std::error_code error;
    // When the working folder cannot be read, the root is used, so {"a"} resolves to "/a" instead
    // of failing.
    auto here = std::filesystem::current_path(error);
    return resolve_paths(parts, error ? "/" : here.string());
  });
  add_on_paths(table, "path:join", join_paths);
  add_on_path(table, "path:normalize", normalize_path);
  add_on_path(table, "path:parent", parent_of);
  add_on_path(table, "path:extension", extension_of);
  add_on_path(table, "path:base-name", base_name_of);
  add_on_path(table, "path:is-absolute", is_absolute_path);
}

}  // namespace orvandel
