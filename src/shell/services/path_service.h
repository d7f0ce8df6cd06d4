#pragma once
// The page's path service: home folder, resolve, normalise, join, parent, extension, base name,
// is-absolute. Pure text work, answered at once.
#include "shell/channel/router.h"

namespace orvandel {

void register_path_service(ServiceTable& table);

}  // namespace orvandel
