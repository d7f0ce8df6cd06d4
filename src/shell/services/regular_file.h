#pragma once
// Opening a path for the page's file-system service without ever waiting on it. A FIFO, a socket
// or a device in the scope (or reached through a symbolic link) would block the call's thread for
// ever or never end a read; such a path is refused before it is opened, and once more on the opened
// descriptor, since the path may be swapped in between. Folders pass: the caller's own operation
// reports them.
#include <fcntl.h>

#include <string>

#include "common/outcome.h"

namespace orvandel {

// The descriptor (close-on-exec, blocking as usual), or the cause: the system's error text or
// not_regular_file_text().
Outcome<int> open_regular_file(const std::string& path, int flags, mode_t mode = 0);

std::string not_regular_file_text();

}  // namespace orvandel
