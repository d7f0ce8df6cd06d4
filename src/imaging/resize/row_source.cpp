#include "imaging/resize/row_source.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace orvandel::imaging {
namespace {

// Rows read past those asked for, so that a decoder that gives its rows in strips (sixteen for
// a JPEG file) is called for whole strips.
constexpr std::uint32_t kReadAhead = 16;

}  // namespace

StreamedRows::StreamedRows(RowReader& reader)
    : RowSource(reader.width(), reader.height(), reader.format()), reader_(reader) {}

Outcome<const std::byte*> StreamedRows::rows(std::uint32_t first, std::uint32_t count) {
  const std::uint32_t end = first + count;
  if (end > end_ && end - base_ > capacity_) {
    if (auto moved = slide_to(first, count); !moved) return fail(moved.error());
  }
  if (end > end_) {
    const std::uint32_t ahead = std::min({height(), base_ + capacity_, end_ + kReadAhead});
    if (auto read = read_to(std::max(end, ahead)); !read) return fail(read.error());
  }
  return window_.data() + (first - base_) * row_bytes();
}

// Rows above `first` are never asked for again: those already read move to the window's top,
// and a window too small for the call grows to twice its rows, so that moves stay rare.
Outcome<Done> StreamedRows::slide_to(std::uint32_t first, std::uint32_t count) {
  const std::size_t row = row_bytes();
  if (end_ < first) {
    // Rows no window covers are still decoded, in the window's place.
    if (auto skipped = discard_to(first); !skipped) return skipped;
  }
  const std::uint32_t kept = end_ - first;
  std::byte* from = window_.data() + (first - base_) * row;
  if (count + kReadAhead > capacity_ && capacity_ < height()) {
    // Never more rows than the image has: at worst the window holds what a decode of the whole
    // image would, which the decoding budget has allowed.
    const auto grown = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(height(), 2 * std::uint64_t{count} + kReadAhead));
    PooledVector<std::byte> larger(std::size_t{grown} * row);
    if (kept > 0) std::memcpy(larger.data(), from, kept * row);
    window_ = std::move(larger);
    capacity_ = grown;
  } else if (kept > 0) {
    std::memmove(window_.data(), from, kept * row);
  }
  base_ = first;
  return Done{};
}

Outcome<Done> StreamedRows::read_to(std::uint32_t end) {
  const std::size_t row = row_bytes();
  auto read = reader_.read(window_.data() + (end_ - base_) * row, row, end - end_);
  if (!read) return read;
  end_ = end;
  return Done{};
}

Outcome<Done> StreamedRows::discard_to(std::uint32_t end) {
  if (capacity_ == 0) {
    window_.resize(std::size_t{kReadAhead} * row_bytes());
    capacity_ = kReadAhead;
  }
  while (end_ < end) {
    base_ = end_;
    if (auto read = read_to(std::min(end, end_ + capacity_)); !read) return read;
  }
  return Done{};
}

Outcome<Done> StreamedRows::finish() { return discard_to(height()); }

}  // namespace orvandel::imaging
