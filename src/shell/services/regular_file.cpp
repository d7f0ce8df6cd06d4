#include "shell/services/regular_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace orvandel {
namespace {

bool regular_or_folder(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

}  // namespace

std::string not_regular_file_text() {
  return "not a regular file or folder (a pipe, socket or device is never opened)";
}

Outcome<int> open_regular_file(const std::string& path, int flags, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !regular_or_folder(info.st_mode))
    return fail(not_regular_file_text());
  // Non-blocking only for the open itself: a FIFO swapped in after the check opens at once
  // instead of waiting for its other end, and is refused below.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  std::string refused;
  if (::fstat(fd, &info) != 0)
    refused = os_error_text(errno);
  else if (!regular_or_folder(info.st_mode))
    refused = not_regular_file_text();
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    refused = os_error_text(errno);
  if (refused.empty()) return fd;
  ::close(fd);
  return fail(refused);
}

}  // namespace orvandel
