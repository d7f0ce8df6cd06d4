#pragma once
// The sequential end of the own encoder's Huffman coder: the prefix code of every symbol, the
// bit writer with libjpeg's byte stuffing, and the output handed on in libjpeg's 8 KiB pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/encode/jpeg/jpeg_tables.h"

namespace orvandel::imaging {

// libjpeg hands its destination 8 KiB at a time; the sink sees the same pieces from us.
inline constexpr std::size_t kJpegOutputChunk = 8192;

// The codes of both table pairs (luminance, chrominance) in one table: per pair, an AC entry for
// every zero run 0..63 and size 0..15 at 16 * run + size (the ZRL codes of a run of 16 or more
// in front of the symbol; run 0 size 0 is the end of block), then the DC size classes. Each
// entry is shifted left by its size, with the size in its length, so that a symbol is its
// entry or'ed with its value bits.
struct JpegPrefixCodes {
  static constexpr int kDc = 64 * 16;
  static constexpr int kPair = kDc + 16;
  std::uint64_t code[2 * kPair] = {};
  std::uint8_t length[2 * kPair] = {};

  explicit JpegPrefixCodes(const JpegTables& tables) {
    for (int t = 0; t < 2; ++t) {
      const JpegHuffmanCodes& ac = tables.ac[t];
      for (int run = 0; run < 64; ++run)
        for (int size = 0; size < 16; ++size) {
          const int symbol = (run & 15) << 4 | size;
          std::uint64_t bits = 0;
          int count = 0;
          for (int zrl = 0; zrl < run >> 4; ++zrl) {
            bits = bits << ac.length[0xF0] | ac.code[0xF0];
            count += ac.length[0xF0];
          }
          bits = bits << ac.length[symbol] | ac.code[symbol];
          count += ac.length[symbol];
          set(t * kPair + run * 16 + size, bits, count, size);
        }
      for (int size = 0; size < 16; ++size)
        set(t * kPair + kDc + size, tables.dc[t].code[size], tables.dc[t].length[size], size);
    }
  }

 private:
  void set(int index, std::uint64_t bits, int count, int size) {
    code[index] = bits << size;
    length[index] = static_cast<std::uint8_t>(count + size);
  }
};

// Whole bytes leave a 64-bit buffer; an 0xFF byte is followed by a stuffed 0x00.
struct JpegBitWriter {
  std::uint64_t buffer = 0;
  int free = 64;
  std::uint8_t* out = nullptr;

  void put_word(std::uint64_t word) {
    const std::uint64_t inverted = ~word;
    const bool has_ff =
        ((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) != 0;
    if (!has_ff) {
      const std::uint64_t big_endian = __builtin_bswap64(word);
      std::memcpy(out, &big_endian, 8);
      out += 8;
      return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<std::uint8_t>(word >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
  }

  // `bits` holds exactly `count` bits, fewer than 64.
  void put(std::uint64_t bits, int count) {
    free -= count;
    if (free >= 0) {
      buffer = (buffer << count) | bits;
      return;
    }
    // The bits that no longer fit stay in the buffer above the valid ones until shifted out.
    put_word((buffer << (count + free)) | (bits >> -free));
    free += 64;
    buffer = bits;
  }

  // The last byte is filled with 1-bits.
  void finish() {
    int valid = 64 - free;
    const int fill = -valid & 7;
    const std::uint64_t padded = (buffer << fill) | ((1u << fill) - 1);
    valid += fill;
    for (int shift = valid - 8; shift >= 0; shift -= 8) {
      const auto byte = static_cast<std::uint8_t>(padded >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0;
    }
    free = 64;
  }
};

// The byte buffer behind the bit writer, handed to the sink in libjpeg's pieces. `room` bytes
// past two pieces stay free for what one batch of symbols can write before the next drain.
class JpegChunkedOutput {
 public:
  JpegChunkedOutput(ByteSink& sink, std::size_t room)
      : sink_(sink), buffer_(std::make_unique<std::uint8_t[]>(2 * kJpegOutputChunk + room)) {}
  std::uint8_t* begin() { return buffer_.get(); }
  bool holds_a_piece(const std::uint8_t* end) const {
    return static_cast<std::size_t>(end - buffer_.get()) > kJpegOutputChunk;
  }

  // Sends whole pieces while more than one is held, keeping the rest for later.
  Outcome<Done> drain(std::uint8_t*& end) {
    while (holds_a_piece(end)) {
      if (auto sent = send(kJpegOutputChunk); !sent) return sent;
      const std::size_t rest = static_cast<std::size_t>(end - buffer_.get()) - kJpegOutputChunk;
      std::memmove(buffer_.get(), buffer_.get() + kJpegOutputChunk, rest);
      end = buffer_.get() + rest;
    }
    return Done{};
  }
  Outcome<Done> finish(std::uint8_t* end) {
    if (auto drained = drain(end); !drained) return drained;
    return send(static_cast<std::size_t>(end - buffer_.get()));
  }

 private:
  Outcome<Done> send(std::size_t length) {
    return sink_.write(std::as_bytes(std::span<const std::uint8_t>(buffer_.get(), length)));
  }
  ByteSink& sink_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace orvandel::imaging
