/*
 * Decodes single 4x4 blocks of BC1 to BC5 textures into 8-bit texels in row order. decode_colour
 * handles the 8-byte colour half: two 5:6:5 endpoints widened to 8 bits, two more palette entries
 * interpolated from them, and a 2-bit index per texel. decode_channel handles an 8-byte
 * single-channel block with two endpoints and 3-bit indices. BC2 and BC3 hold their alpha in the
 * first 8 bytes and colour in the second, while BC5 is two channel blocks side by side.
 */
#include "imaging/decode/formats/dds_blocks.h"

#include "imaging/decode/little_endian.h"

namespace orvandel::imaging::dds {
namespace {

struct Rgb {
  unsigned r, g, b;
};

Rgb expand_565(std::uint16_t c) {
  const unsigned r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  // Repeating the top bits fills the low bits, so 31 becomes 255, 0 stays 0, and a 5-bit 16
  // becomes 128 | 4 = 132.
  return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

Rgb mix(Rgb a, Rgb b, unsigned wa, unsigned wb) {
  const unsigned sum = wa + wb;
  // A weighted mean per channel, truncated toward zero.
  return {(a.r * wa + b.r * wb) / sum, (a.g * wa + b.g * wb) / sum, (a.b * wa + b.b * wb) / sum};
}

// The colour half of BC1-BC3. BC1 alone has the three-colour mode with a transparent fourth.
void decode_colour(const std::uint8_t* block, bool allow_transparent, std::uint8_t out[16 * 4]) {
  const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
  Rgb palette[4] = {expand_565(c0), expand_565(c1), {}, {}};
  std::uint8_t alpha[4] = {255, 255, 255, 255};
  // Comparing the raw 16-bit endpoints selects four-colour mode; BC2 and BC3 always use it.
  if (c0 > c1 || !allow_transparent) {
    palette[2] = mix(palette[0], palette[1], 2, 1);
    palette[3] = mix(palette[0], palette[1], 1, 2);
  } else {
    palette[2] = mix(palette[0], palette[1], 1, 1);
    alpha[3] = 0;
  }
  // Texel i, counted row by row from the top left, takes bits 2i and 2i+1.
  const std::uint32_t indices = le32(block + 4);
  for (int i = 0; i < 16; ++i) {
    const unsigned index = indices >> (2 * i) & 3;
    out[i * 4 + 0] = static_cast<std::uint8_t>(palette[index].r);
    out[i * 4 + 1] = static_cast<std::uint8_t>(palette[index].g);
    out[i * 4 + 2] = static_cast<std::uint8_t>(palette[index].b);
    out[i * 4 + 3] = alpha[index];
  }
}

// The interpolated single-channel block of BC3 alpha, BC4 and BC5.
void decode_channel(const std::uint8_t* block, std::uint8_t* out, int stride) {
  const unsigned a0 = block[0], a1 = block[1];
  unsigned values[8] = {a0, a1};
  if (a0 > a1) {
    // Six interpolated steps: with a0 = 255 and a1 = 0, values[2] = 6 * 255 / 7 = 218.
    for (unsigned i = 1; i < 7; ++i) values[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  } else {
    // Four interpolated steps, with the last two indices fixed at 0 and 255.
    for (unsigned i = 1; i < 5; ++i) values[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    values[6] = 0;
    values[7] = 255;
  }
  // Shifting out the two endpoint bytes leaves 48 bits, that is 16 three-bit indices.
  const std::uint64_t indices = le64(block) >> 16;
  for (int i = 0; i < 16; ++i)
    out[i * stride] = static_cast<std::uint8_t>(values[indices >> (3 * i) & 7]);
}

}  // namespace

void decode_bc1(const std::uint8_t* block, std::uint8_t out[16 * 4]) {
  decode_colour(block, true, out);
}

void decode_bc2(const std::uint8_t* block, std::uint8_t out[16 * 4]) {
  decode_colour(block + 8, false, out);
  const std::uint64_t alpha = le64(block);
  for (int i = 0; i < 16; ++i)
    out[i * 4 + 3] = static_cast<std::uint8_t>((alpha >> (4 * i) & 15) * 17);
}

void decode_bc3(const std::uint8_t* block, std::uint8_t out[16 * 4]) {
  decode_colour(block + 8, false, out);
  // Writes into every fourth byte from offset 3, replacing the opaque alpha set by decode_colour.
  decode_channel(block, out + 3, 4);
}

void decode_bc4(const std::uint8_t* block, std::uint8_t out[16 * 1]) {
  decode_channel(block, out, 1);
}

void decode_bc5(const std::uint8_t* block, std::uint8_t out[16 * 3]) {
  decode_channel(block, out, 3);
  decode_channel(block + 8, out + 1, 3);
  // The third output channel is always zero.
  for (int i = 0; i < 16; ++i) out[i * 3 + 2] = 0;
}

}  // namespace orvandel::imaging::dds
