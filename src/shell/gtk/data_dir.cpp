#include "shell/gtk/data_dir.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace orvandel::gtk {

Outcome<std::string> prepare_data_dir(const std::string& identifier) {
  // XDG_DATA_HOME when set, otherwise ~/.local/share.
  const std::string dir = std::string(g_get_user_data_dir()) + "/" + identifier;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return fail("cannot create the data folder " + dir + ": " + std::strerror(errno));
  return dir;
}

}  // namespace orvandel::gtk
