#pragma once
// A sink that takes a number of bytes and then fails like a full disk.
#include <string>

#include "imaging/byte_sink.h"

namespace orvandel::imaging::testing {

class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  Outcome<Done> write(std::span<const std::byte> bytes) override {
    if (bytes.size() > room_) return fail("No space left on device (os error 28)");
    room_ -= bytes.size();
    return Done{};
  }

 private:
  std::size_t room_;
};

}  // namespace orvandel::imaging::testing
