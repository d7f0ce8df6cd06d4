#pragma once
// The per-user folder where the web view keeps its storage.
#include <string>

#include "common/outcome.h"

namespace orvandel::gtk {

// "<XDG data home>/<identifier>", created (with missing parents) readable only by the user, or
// tightened to that when it exists and belongs to the user.
Outcome<std::string> prepare_data_dir(const std::string& identifier);

}  // namespace orvandel::gtk
