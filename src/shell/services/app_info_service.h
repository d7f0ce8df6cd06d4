#pragma once
// The application queries a page may make: name, version, identifier, the shell's version.
#include <string>

#include "shell/channel/router.h"

namespace orvandel {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

void register_app_info_service(ServiceTable& table, AppIdentity identity);

}  // namespace orvandel
