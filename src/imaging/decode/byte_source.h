#pragma once
// Where a streaming decoder takes its bytes from: a file read through a small buffer, or memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/outcome.h"
#include "imaging/memory/buffer_pool.h"

namespace orvandel::imaging {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The next bytes in order, at most `limit`; empty at the end of the data or after a read error.
  std::span<const std::uint8_t> next(std::size_t limit = SIZE_MAX);
  // Copies up to `size` bytes and returns how many; fewer only at the end of the data.
  std::size_t read(std::uint8_t* out, std::size_t size);
  // The read error that ended the data early, if one did.
  const std::optional<Failure>& read_error() const { return error_; }
  // Bytes of the input held in memory while the decode runs, which share the decoding budget
  // with what the decoder allocates.
  virtual std::uint64_t held_bytes() const { return 0; }
  // Whether all of the data comes in one run from the first next() on.
  virtual bool in_memory() const { return false; }
  // The size of all of the data, where it is known before any of it is read.
  virtual std::optional<std::uint64_t> whole_size() const { return std::nullopt; }

 protected:
  // Supplies a new run of bytes once the previous one is used up; empty at the end.
  virtual std::span<const std::uint8_t> refill() = 0;
  std::optional<Failure> error_;

 private:
  std::span<const std::uint8_t> pending_;
};

class MemorySource final : public ByteSource {
 public:
  // `held` is all that stays in memory with `bytes`: the whole file when they are one entry of it.
  explicit MemorySource(std::span<const std::uint8_t> bytes) : MemorySource(bytes, bytes.size()) {}
  MemorySource(std::span<const std::uint8_t> bytes, std::uint64_t held)
      : bytes_(bytes), held_(held) {}
  std::uint64_t held_bytes() const override { return held_; }
  bool in_memory() const override { return true; }

 private:
  std::span<const std::uint8_t> refill() override;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t held_;
};

class FileSource final : public ByteSource {
 public:
  static Outcome<std::unique_ptr<FileSource>> open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  // The file's size when it was opened.
  std::optional<std::uint64_t> whole_size() const override { return size_; }

 private:
  FileSource(int fd, std::uint64_t size);
  std::span<const std::uint8_t> refill() override;

  // Large enough that a photo takes few system calls, small enough to stay in the cache.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  int fd_;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// The whole file in memory, refused before reading when it is larger than the decoding budget.
Outcome<PooledVector<std::uint8_t>> read_whole_file(const std::string& path);

// The error of a path that names a folder, a FIFO, a device, a socket: anything but a file.
inline constexpr const char* kNotARegularFile = "not a regular file";

}  // namespace orvandel::imaging
