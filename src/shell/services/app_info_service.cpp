/*
 * Registers four synchronous queries, each answering a fixed string copied from the identity when
 * registered; the call's arguments are ignored.
 */
#include "shell/services/app_info_service.h"

namespace orvandel {

void register_app_info_service(ServiceTable& table, AppIdentity identity) {
  auto answer = [&](const char* operation, std::string value) {
    table.add_sync(operation,
                   [value = std::move(value)](const ServiceCall&) { return Reply::of(value); });
  };
  answer("app:name", identity.name);
  answer("app:version", identity.version);
  answer("app:identifier", identity.identifier);
  answer("app:shell-version", identity.shell_version);
}

}  // namespace orvandel
