#include "imaging/decode/jpeg/jpeg_huffman.h"

namespace orvandel::imaging {
namespace {

constexpr int kLookupBits = JpegHuffmanTable::kLookupBits;

// The lookup entry of a code of `length` bits for `symbol`, followed by the bits `rest` (the
// `free` bits of the lookup left after the code).
std::uint32_t lookup_entry(unsigned symbol, unsigned length, unsigned rest, unsigned free,
                           bool dc) {
  const unsigned size = dc ? symbol : symbol & 15;
  const unsigned run = dc ? 0 : symbol >> 4;
  if (size > free) return length << 16 | symbol << 8;
  int value = 0;
  if (size != 0) {
    const unsigned extra = rest >> (free - size);
    value = extra < 1u << (size - 1) ? static_cast<int>(extra) - static_cast<int>((1u << size) - 1)
                                     : static_cast<int>(extra);
  }
  // libjpeg ends a block at any symbol of size 0 but the run of sixteen zeros (0xF0), which is
  // a run of fifteen and a zero.
  const bool end = !dc && size == 0 && run != 15;
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) << 16 |
         (end ? JpegHuffmanTable::kEndOfBlock : run << 6) | (length + size);
}

}  // namespace

bool build_jpeg_huffman_table(const JHUFF_TBL& table, bool dc, JpegHuffmanTable& out) {
  int count = 0;
  for (int length = 1; length <= 16; ++length) count += table.bits[length];
  if (count > 256) return false;
  for (int i = 0; i < count; ++i) {
    if (dc && table.huffval[i] > 15) return false;
    out.symbols[i] = table.huffval[i];
  }
  out.symbol_count = count;
  out.lookup.fill(0);
  std::uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int codes = table.bits[length];
    // No code may be all ones, which would leave nothing to tell it from fill bits.
    if (code + static_cast<std::uint32_t>(codes) >= 1u << length) return false;
    out.symbol_offset[length] = index - static_cast<int>(code);
    for (int i = 0; i < codes; ++i, ++code, ++index) {
      if (length > kLookupBits) continue;
      const unsigned free = static_cast<unsigned>(kLookupBits - length);
      for (unsigned rest = 0; rest < 1u << free; ++rest) {
        out.lookup[code << free | rest] =
            lookup_entry(out.symbols[index], static_cast<unsigned>(length), rest, free, dc);
      }
    }
    out.max_code[length] = codes != 0 ? static_cast<std::int32_t>(code) - 1 : -1;
    code <<= 1;
  }
  return true;
}

}  // namespace orvandel::imaging
