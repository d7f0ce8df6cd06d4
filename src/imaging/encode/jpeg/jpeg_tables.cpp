/*
 * Builds the fixed parts of the encoder's one JPEG profile: quality-scaled quantisers, the
 * reciprocal divisors derived from them, the canonical Huffman codes of the Annex K specs, and the
 * marker segments written before the entropy-coded data. jpeg_tables computes all of this for one
 * quality, and append_jpeg_headers writes the same quantisers and the same Huffman specs into the
 * header. The coder and a decoder therefore work from one source. Table index 0 selects luminance
 * and 1 chrominance throughout, through dc_spec and ac_spec for the Huffman specs.
 */
#include "imaging/encode/jpeg/jpeg_tables.h"

#include <algorithm>
#include <bit>

namespace orvandel::imaging {

namespace {

// ITU-T T.81 Annex K, tables K.1 and K.2, natural order.
constexpr std::uint16_t kLuminanceBase[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint16_t kChrominanceBase[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Annex K.3: number of codes of each length 1..16, then the symbols in code order.
struct HuffmanSpec {
  // counts[k] is the number of codes of length k + 1; their sum must equal symbols.size(), since
  // huffman_codes reads one symbol per counted code.
  std::array<std::uint8_t, 16> counts;
  std::vector<std::uint8_t> symbols;
};

const HuffmanSpec kDcLuminance = {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanSpec kDcChrominance = {{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const HuffmanSpec kAcLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
const HuffmanSpec kAcChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

const HuffmanSpec& dc_spec(int table) { return table == 0 ? kDcLuminance : kDcChrominance; }
const HuffmanSpec& ac_spec(int table) { return table == 0 ? kAcLuminance : kAcChrominance; }

// Canonical codes: each length's codes follow the previous length's, shifted one bit.
JpegHuffmanCodes huffman_codes(const HuffmanSpec& spec) {
  JpegHuffmanCodes codes{};
  std::uint32_t code = 0;
  std::size_t next = 0;
  // Worked through kDcLuminance: length 1 has no codes, so code stays 0; at length 2, symbol 0
  // gets 00 and code becomes 1, then 2 after the shift; at length 3, symbols 1..5 get 010..110 and
  // code ends at 14 after the shift; at length 4, symbol 6 gets 1110.
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.counts[length - 1]; ++i) {
      const std::uint8_t symbol = spec.symbols[next++];
      codes.code[symbol] = static_cast<std::uint16_t>(code++);
      codes.length[symbol] = static_cast<std::uint8_t>(length);
    }
    code <<= 1;
  }
  return codes;
}

// The divisor is 8 * quantiser (at least 8). A truncated reciprocal is corrected by one in the
// rounding term; a rounded-up one needs no correction; a power of two is exact.
JpegDivisors divisors_of(const std::array<std::uint16_t, 64>& quantisers) {
  JpegDivisors d{};
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t divisor = std::uint32_t{quantisers[i]} << 3;
    // The shift puts 2^shift / divisor between 2^15 and 2^16, so the reciprocal fits its 16-bit
    // field. Divisors run from 8 to 2040 and only a power of two reaches 2^16 exactly, which is
    // then halved.
    int shift = 16 + std::bit_width(divisor) - 1;
    std::uint32_t reciprocal = (1u << shift) / divisor;
    const std::uint32_t remainder = (1u << shift) % divisor;
    std::uint32_t correction = divisor / 2;
    // Example: quantiser 1 gives divisor 8, shift 19 and quotient 65536 with no remainder, so
    // reciprocal 32768 and shift 18. Quantiser 3 gives divisor 24, shift 20, quotient 43690 and
    // remainder 16; that is above 12, so reciprocal 43691 and correction 12.
    if (remainder == 0) {
      reciprocal >>= 1;
      --shift;
    } else if (remainder <= divisor / 2) {
      ++correction;
    } else {
      ++reciprocal;
    }
    d.reciprocal[i] = static_cast<std::uint16_t>(reciprocal);
    d.correction[i] = static_cast<std::uint16_t>(correction);
    // The second multiply-high restores the part of the shift beyond 16. Shift 18 gives scale
    // 16384, and shift 20 gives 4096.
    d.scale[i] = static_cast<std::uint16_t>(1u << (32 - shift));
  }
  return d;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// A length of 0 writes a bare marker with no length field, as for SOI; any other length counts its
// own two bytes.
void put_marker(std::vector<std::uint8_t>& out, std::uint8_t marker, std::uint32_t length) {
  out.push_back(0xFF);
  out.push_back(marker);
  if (length != 0) put16(out, length);
}

void put_huffman(std::vector<std::uint8_t>& out, const HuffmanSpec& spec, std::uint8_t id) {
  // Two length bytes, one class/id byte and 16 counts, then the symbols; the DC luminance spec's
  // 12 symbols give 31.
  put_marker(out, 0xC4, static_cast<std::uint32_t>(2 + 1 + 16 + spec.symbols.size()));
  out.push_back(id);
  out.insert(out.end(), spec.counts.begin(), spec.counts.end());
  out.insert(out.end(), spec.symbols.begin(), spec.symbols.end());
}

}  // namespace

JpegTables jpeg_tables(int quality) {
  quality = std::clamp(quality, 1, 100);
  // Example: quality 75 gives scale 50, so luminance base 16 becomes (800 + 50) / 100 = 8. Quality
  // 100 gives scale 0, so every entry becomes 0 and is clamped to 1. Quality 1 gives 5000, which
  // pushes entries past 255, where they are clamped.
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  JpegTables tables{};
  for (int t = 0; t < 2; ++t) {
    const std::uint16_t* base = t == 0 ? kLuminanceBase : kChrominanceBase;
    for (int i = 0; i < 64; ++i) {
      tables.quantisers[t][i] =
          static_cast<std::uint16_t>(std::clamp((base[i] * scale + 50) / 100, 1, 255));
    }
    // The divisors come from the clamped quantisers, so the coded values match the tables written
    // in DQT.
    tables.divisors[t] = divisors_of(tables.quantisers[t]);
    tables.dc[t] = huffman_codes(dc_spec(t));
    tables.ac[t] = huffman_codes(ac_spec(t));
  }
  return tables;
}

void append_jpeg_headers(std::vector<std::uint8_t>& out, const JpegTables& tables,
                         std::uint32_t width, std::uint32_t height) {
  put_marker(out, 0xD8, 0);
  // Length 16 covers the two length bytes and the 14 payload bytes inserted next.
  put_marker(out, 0xE0, 16);
  out.insert(out.end(), {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
  for (std::uint8_t t = 0; t < 2; ++t) {
    // Length 67 is two length bytes, the table id byte and 64 one-byte entries.
    put_marker(out, 0xDB, 67);
    out.push_back(t);
    // Quantisers are kept in natural order, but DQT lists them in zig-zag order, so each k-th
    // entry is read at its natural index.
    for (std::uint8_t natural : kJpegZigzag) {
      out.push_back(static_cast<std::uint8_t>(tables.quantisers[t][natural]));
    }
  }
  // Length 17 is two length bytes, precision, height and width at two bytes each, the component
  // count and three bytes per component.
  put_marker(out, 0xC0, 17);
  out.push_back(8);
  // SOF0 stores height before width.
  put16(out, height);
  put16(out, width);
  out.insert(out.end(), {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
  for (int t = 0; t < 2; ++t) {
    put_huffman(out, dc_spec(t), static_cast<std::uint8_t>(t));
    // The table class sits in the high nibble, so the AC tables are 0x10 and 0x11 beside DC 0x00
    // and 0x01.
    put_huffman(out, ac_spec(t), static_cast<std::uint8_t>(0x10 | t));
  }
  // Length 12 is two length bytes, the component count, two bytes per component and the three
  // bytes closing the scan header.
  put_marker(out, 0xDA, 12);
  out.insert(out.end(), {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
}

}  // namespace orvandel::imaging
