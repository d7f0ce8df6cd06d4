#include "imaging/decode/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging/decode/decode_errors.h"
#include "imaging/image.h"

namespace orvandel::imaging {

std::span<const std::uint8_t> ByteSource::next(std::size_t limit) {
  if (pending_.empty()) pending_ = refill();
  auto run = pending_.first(std::min(limit, pending_.size()));
  pending_ = pending_.subspan(run.size());
  return run;
}

std::size_t ByteSource::read(std::uint8_t* out, std::size_t size) {
  std::size_t copied = 0;
  while (copied < size) {
    auto run = next(size - copied);
    if (run.empty()) break;
    std::memcpy(out + copied, run.data(), run.size());
    copied += run.size();
  }
  return copied;
}

std::span<const std::uint8_t> MemorySource::refill() {
  auto all = bytes_;
  bytes_ = {};
  return all;
}

namespace {

// A read of at most `size` bytes that retries on signals; -1 leaves errno set.
ssize_t read_retrying(int fd, std::uint8_t* out, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, out, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

struct OpenFile {
  int fd;
  std::uint64_t size;
};

// Without O_NONBLOCK a FIFO would block the open until a writer came, and with it the batch and
// the window; whatever is not a regular file (a folder, a FIFO, a device such as /dev/zero, a
// socket) is refused before a byte of it is read.
Outcome<OpenFile> open_for_reading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return os_error(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(kNotARegularFile);
  }
  return OpenFile{fd, static_cast<std::uint64_t>(info.st_size)};
}

}  // namespace

Outcome<std::unique_ptr<FileSource>> FileSource::open(const std::string& path) {
  auto file = open_for_reading(path);
  if (!file) return fail(file.error());
  return std::unique_ptr<FileSource>(new FileSource(file.value().fd, file.value().size));
}

FileSource::FileSource(int fd, std::uint64_t size)
    : fd_(fd), size_(size), buffer_(new std::uint8_t[kBufferSize]) {}

FileSource::~FileSource() { ::close(fd_); }

std::span<const std::uint8_t> FileSource::refill() {
  if (error_) return {};
  ssize_t got = read_retrying(fd_, buffer_.get(), kBufferSize);
  if (got < 0) {
    error_ = os_error(errno);
    return {};
  }
  return {buffer_.get(), static_cast<std::size_t>(got)};
}

Outcome<PooledVector<std::uint8_t>> read_whole_file(const std::string& path) {
  auto file = open_for_reading(path);
  if (!file) return fail(file.error());
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{file.value().fd};

  const std::uint64_t size = file.value().size;
  if (size > kDecodeBudgetBytes) {
    return fail("the file of " + std::to_string(size) +
                " bytes is larger than the decoding limit of " +
                std::to_string(kDecodeBudgetBytes) + " bytes");
  }
  // Sized from the metadata, but read to the end in case the file changed meanwhile.
  PooledVector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kDecodeBudgetBytes) return fail("the file grew past the decoding limit");
      bytes.resize(bytes.size() * 2);
    }
    ssize_t got = read_retrying(closer.fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace orvandel::imaging
