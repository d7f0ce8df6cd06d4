#include "shell/channel/body_pieces.h"

#include <algorithm>

namespace orvandel {
namespace {

// Most calls are a few hundred bytes. Pieces then double up to a size the allocator maps on
// its own, so that a piece let go goes back to the system at once.
constexpr std::size_t kFirstPiece = std::size_t{64} << 10;
constexpr std::size_t kLargestPiece = std::size_t{32} << 20;

}  // namespace

std::span<std::uint8_t> BodyPieces::room() {
  if (pieces_.empty() || pieces_.back().used == pieces_.back().capacity) {
    std::size_t capacity =
        pieces_.empty() ? kFirstPiece : std::min(pieces_.back().capacity * 2, kLargestPiece);
    pieces_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity, 0});
  }
  Piece& last = pieces_.back();
  return {last.data.get() + last.used, last.capacity - last.used};
}

void BodyPieces::filled(std::size_t count) {
  pieces_.back().used += count;
  size_ += count;
}

std::vector<std::uint8_t> BodyPieces::join() && {
  std::vector<std::uint8_t> body;
  body.reserve(size_);
  for (Piece& piece : pieces_) {
    body.insert(body.end(), piece.data.get(), piece.data.get() + piece.used);
    piece.data.reset();
  }
  pieces_.clear();
  size_ = 0;
  return body;
}

}  // namespace orvandel
