#include "shell/gtk/data_dir.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvandel::gtk {
namespace {

// The folder holds the web view's storage, the signed-in user's record among it. One left by an
// earlier version or made by hand may be open to others; a folder of another user is not ours to
// change.
Outcome<Done> make_private(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  if (error == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 &&
      ::fchmod(fd, info.st_mode & 0700) != 0)
    error = errno;
  ::close(fd);
  if (error != 0) return fail(std::strerror(error));
  return Done{};
}

}  // namespace

Outcome<std::string> prepare_data_dir(const std::string& identifier) {
  // XDG_DATA_HOME when set, otherwise ~/.local/share.
  const std::string dir = std::string(g_get_user_data_dir()) + "/" + identifier;
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return fail("cannot create the data folder " + dir + ": " + std::strerror(errno));
  if (auto made = make_private(dir); !made)
    return fail("cannot make the data folder " + dir + " private: " + made.error());
  return dir;
}

}  // namespace orvandel::gtk
