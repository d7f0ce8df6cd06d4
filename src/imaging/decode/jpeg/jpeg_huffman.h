#pragma once
// A JPEG Huffman table as the own baseline decoder reads it: one lookup of the next bits gives a
// short code together with its extra bits, longer codes go through the canonical code's limits.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <array>
#include <cstdint>

namespace orvandel::imaging {

struct JpegHuffmanTable {
  // Bits looked up at once: most codes of a photograph and their extra bits fit in them.
  static constexpr int kLookupBits = 10;

  // An entry for the next kLookupBits bits. Where a code and all of its extra bits fit in them:
  // bits 0-5 the bits they take (never 0), so that the entry itself is the count of a shift;
  // 6-9 the run of zeros before the coefficient, 10 set for an end of block, 16-31 the signed
  // value. Otherwise bits 0-5 are 0, bits 8-15 hold the symbol and 16-20 its code's length,
  // which is 0 where the code is longer than kLookupBits or no code starts with these bits.
  std::array<std::uint32_t, 1 << kLookupBits> lookup;
  static constexpr std::uint32_t kLengthBits = 63;
  static constexpr std::uint32_t kEndOfBlock = 1 << 10;
  // For codes of each length: the largest (-1 where there is none), and what turns a code into
  // the index of its symbol.
  std::array<std::int32_t, 17> max_code;
  std::array<std::int32_t, 17> symbol_offset;
  std::array<std::uint8_t, 256> symbols;
  int symbol_count;
};

// False for a table libjpeg refuses when its scan starts (too many codes, a code of all ones, a
// DC difference of more than 15 bits), so that such a file fails there as it always did.
bool build_jpeg_huffman_table(const JHUFF_TBL& table, bool dc, JpegHuffmanTable& out);

}  // namespace orvandel::imaging
