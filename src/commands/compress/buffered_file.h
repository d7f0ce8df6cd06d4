#pragma once
// A newly created file written through an 8192-byte buffer. finish() flushes and closes it and
// reports a failure of either; the destructor closes a file that was not finished.
#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "common/outcome.h"
#include "imaging/byte_sink.h"

namespace orvandel {

class BufferedFile final : public imaging::ByteSink {
 public:
  static constexpr std::size_t kCapacity = 8192;

  explicit BufferedFile(int fd) : fd_(fd) {}
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;
  ~BufferedFile() override;

  Outcome<Done> write(std::span<const std::byte> bytes) override;
  Outcome<Done> finish();

 private:
  Outcome<Done> write_through(std::span<const std::byte> bytes);
  Outcome<Done> flush();

  int fd_;
  std::size_t used_ = 0;
  std::array<std::byte, kCapacity> buffer_{};
};

}  // namespace orvandel
