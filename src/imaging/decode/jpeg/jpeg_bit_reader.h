#pragma once
// The bits of a JPEG scan's entropy-coded segment, most significant first, with the stuffed zero
// after each 0xFF data byte taken out. At a marker or at the end of the bytes the reader goes on
// with zeros, and counts them: bits taken from those zeros are data the file does not have.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvandel::imaging {

class JpegBitReader {
 public:
  JpegBitReader(const std::uint8_t* begin, const std::uint8_t* end) : at_(begin), end_(end) {}

  // At least `n` bits, 1 to 32, to be taken without another fill. The fewer asked for, the
  // fewer fills, each of which the data decides and so a branch often mispredicted.
  void fill(int n) {
    if (count_ < n) refill();
  }
  // The next `n` bits, 1 to 32 of them.
  std::uint32_t peek(int n) const { return static_cast<std::uint32_t>(bits_ >> (64 - n)); }
  void skip(int n) {
    bits_ <<= n;
    count_ -= n;
  }
  std::uint32_t take(int n) {
    const std::uint32_t value = peek(n);
    skip(n);
    return value;
  }
  // Bits of the file still held, negative once bits past its data were taken.
  int data_bits_held() const { return count_ - padding_; }

  // At the end of a restart interval: whether only the fill bits of the last byte are left
  // before the marker RSTn, which is then passed over and decoding starts afresh after it.
  bool pass_restart_marker(int n) {
    const int held = data_bits_held();
    if (held < 0 || held >= 8 || end_ - at_ < 2 || at_[0] != 0xFF || at_[1] != 0xD0 + n) {
      return false;
    }
    at_ += 2;
    bits_ = 0;
    count_ = 0;
    padding_ = 0;
    at_marker_ = false;
    return true;
  }

 private:
  void refill() {
    // Eight bytes without a 0xFF among them need no unstuffing and hold no marker: those that fit
    // go in whole, and the first bits of the next one ride along below count_ where the next
    // fill puts the same bits again.
    if (!at_marker_ && end_ - at_ >= 8) {
      std::uint64_t next;
      std::memcpy(&next, at_, sizeof next);
      next = __builtin_bswap64(next);
      if (((~next - 0x0101010101010101u) & next & 0x8080808080808080u) == 0) {
        bits_ |= next >> count_;
        at_ += (63 - count_) >> 3;
        count_ |= 56;
        return;
      }
    }
    // On a copy, so that a reader held in a decoding loop's registers stays there.
    JpegBitReader copy = *this;
    copy.refill_bytewise();
    *this = copy;
  }

  __attribute__((noinline)) void refill_bytewise() {
    while (count_ <= 56) {
      std::uint64_t byte = 0;
      if (!at_marker_) {
        if (at_ < end_ && *at_ != 0xFF) {
          byte = *at_++;
        } else if (end_ - at_ >= 2 && at_[1] == 0) {
          byte = 0xFF;
          at_ += 2;
        } else {
          at_marker_ = true;
        }
      }
      if (at_marker_) padding_ += 8;
      bits_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  int padding_ = 0;
  bool at_marker_ = false;
};

}  // namespace orvandel::imaging
