#pragma once
// A call's body as it arrives from the engine, which gives no length beforehand. One growing
// buffer would hold up to three times the body while it moves to a larger one; pieces hold the
// body and at most one piece of free room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace orvandel {

class BodyPieces {
 public:
  // Room for the next read, at the end of the last piece; never empty.
  std::span<std::uint8_t> room();
  // `count` bytes were just written at the start of room().
  void filled(std::size_t count);
  std::size_t size() const { return size_; }
  // The body in one buffer of exactly size(). Each piece is let go once it is copied, so this
  // too needs no more than the body and one piece.
  std::vector<std::uint8_t> join() &&;

 private:
  struct Piece {
    std::unique_ptr<std::uint8_t[]> data;  // not zeroed: only what was read is ever touched
    std::size_t capacity;
    std::size_t used;
  };
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

}  // namespace orvandel
