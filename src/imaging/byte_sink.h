#pragma once
// Where an encoder puts its bytes: a buffered file in the command, memory in tests.
#include <cstddef>
#include <span>
#include <vector>

#include "common/outcome.h"

namespace orvandel::imaging {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Outcome<Done> write(std::span<const std::byte> bytes) = 0;
};

class MemorySink final : public ByteSink {
 public:
  Outcome<Done> write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return Done{};
  }
  const std::vector<std::byte>& bytes() const { return bytes_; }

 private:
  std::vector<std::byte> bytes_;
};

}  // namespace orvandel::imaging
