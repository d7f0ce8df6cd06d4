#include "commands/compress/buffered_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands/compress/os_error.h"

namespace orvandel {

BufferedFile::~BufferedFile() {
  if (fd_ >= 0) ::close(fd_);
}

Outcome<Done> BufferedFile::write_through(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return fail(os_error_text(EIO));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return Done{};
}

Outcome<Done> BufferedFile::flush() {
  const std::size_t used = used_;
  used_ = 0;
  return write_through(std::span<const std::byte>(buffer_.data(), used));
}

// Small pieces gather in the buffer; a piece at least as large as the buffer goes straight to
// the file once what was gathered before it has gone out.
Outcome<Done> BufferedFile::write(std::span<const std::byte> bytes) {
  // An empty piece may come without a buffer at all, and memcpy must not see its null pointer.
  if (bytes.empty()) return Done{};
  if (used_ + bytes.size() > kCapacity) {
    if (auto flushed = flush(); !flushed) return flushed;
  }
  if (bytes.size() >= kCapacity) return write_through(bytes);
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return Done{};
}

Outcome<Done> BufferedFile::finish() {
  auto flushed = flush();
  const int fd = fd_;
  fd_ = -1;
  const int closed = ::close(fd);
  if (!flushed) return flushed;
  if (closed != 0 && errno != EINTR) return fail(os_error_text(errno));
  return Done{};
}

}  // namespace orvandel
