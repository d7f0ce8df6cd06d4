// DirectDraw Surfaces, written here: no packaged library decodes them. The top level of the first
// surface is read: BC1-BC5 blocks (also behind the DX10 header) and uncompressed bit masks.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/formats/dds_blocks.h"
#include "imaging/decode/little_endian.h"

namespace orvandel::imaging {
namespace {

// kHeaderEnd covers the four-byte magic and the 124-byte header that follows it.
constexpr const char* kName = "DDS";
constexpr std::size_t kHeaderEnd = 4 + 124, kDx10HeaderSize = 20;
constexpr std::uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;

enum class Blocks { None, Bc1, Bc2, Bc3, Bc4, Bc5 };

struct Surface {
  Blocks blocks = Blocks::None;
  std::uint32_t bits = 0;       // uncompressed: bits per pixel
  std::uint32_t masks[4] = {};  // uncompressed: R (or luminance), G, B, A
  bool luminance = false;
  // Pixel data starts right after the header unless a DX10 header moves it.
  std::size_t data_offset = kHeaderEnd;
};

// Packs the characters little-endian, so the result equals le32 of the same four bytes in the
// file.
constexpr std::uint32_t four_cc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

Surface masks(std::uint32_t bits, std::uint32_t r, std::uint32_t g, std::uint32_t b,
              std::uint32_t a, bool luminance = false) {
  Surface s;
  s.bits = bits;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  s.masks[3] = a;
  s.luminance = luminance;
  return s;
}

// Maps the DXGI numbers this decoder handles to a block kind or to byte masks; anything else is
// refused.
std::optional<Surface> dx10_surface(std::uint32_t dxgi_format) {
  Surface s;
  switch (dxgi_format) {
    case 71:
    case 72:
      s.blocks = Blocks::Bc1;
      break;
    case 74:
    case 75:
      s.blocks = Blocks::Bc2;
      break;
    case 77:
    case 78:
      s.blocks = Blocks::Bc3;
      break;
    case 80:
      s.blocks = Blocks::Bc4;
      break;
    case 83:
      s.blocks = Blocks::Bc5;
      break;
    case 28:
    case 29:
      s = masks(32, 0xff, 0xff00, 0xff0000, 0xff000000);
      break;
    case 87:
    case 91:
      s = masks(32, 0xff0000, 0xff00, 0xff, 0xff000000);
      break;
    case 88:
    case 93:
      // A zero alpha mask gives three output channels.
      s = masks(32, 0xff0000, 0xff00, 0xff, 0);
      break;
    case 61:
      s = masks(8, 0xff, 0, 0, 0, true);
      break;
    default:
      return std::nullopt;
  }
  // The DX10 header comes after the main header, so the data begins 20 bytes later.
  s.data_offset = kHeaderEnd + kDx10HeaderSize;
  return s;
}

Outcome<Surface> read_surface(Bytes bytes) {
  // The pixel-format block lies at offset 76, counting the magic; decode_dds has already checked
  // that the header fits.
  const std::uint8_t* pf = bytes.data() + 76;
  const std::uint32_t flags = le32(pf + 4);
  if (flags & kFourCc) {
    const std::uint32_t code = le32(pf + 8);
    Surface s;
    if (code == four_cc("DXT1"))
      s.blocks = Blocks::Bc1;
    else if (code == four_cc("DXT2") || code == four_cc("DXT3"))
      s.blocks = Blocks::Bc2;
    else if (code == four_cc("DXT4") || code == four_cc("DXT5"))
      s.blocks = Blocks::Bc3;
    else if (code == four_cc("ATI1") || code == four_cc("BC4U"))
      s.blocks = Blocks::Bc4;
    else if (code == four_cc("ATI2") || code == four_cc("BC5U"))
      s.blocks = Blocks::Bc5;
    else if (code == four_cc("DX10")) {
      // The DXGI format is read at kHeaderEnd, so those 20 bytes must be present.
      if (bytes.size() < kHeaderEnd + kDx10HeaderSize)
        return corrupt_image(kName, "the DX10 header is cut short");
      if (auto dx10 = dx10_surface(le32(bytes.data() + kHeaderEnd))) return *dx10;
      return unsupported_feature(kName, "a DXGI format other than BC1-BC5 and 8-bit RGBA/BGRA/R");
    } else {
      return unsupported_feature(kName, "a compression other than DXT1-DXT5, BC4 and BC5");
    }
    // FourCC block formats keep the default data offset.
    return s;
  }
  const std::uint32_t bits = le32(pf + 12);
  // The alpha mask is read only when its flag is set; a zero mask later means no alpha channel in
  // the output.
  const std::uint32_t alpha = (flags & kAlphaPixels) ? le32(pf + 28) : 0;
  if ((flags & (kRgb | kLuminance)) == 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return unsupported_feature(kName,
                               "an uncompressed layout other than 8 to 32-bit RGB or luminance");
  }
  // When both flags are set, RGB wins over luminance.
  if (flags & kRgb) return masks(bits, le32(pf + 16), le32(pf + 20), le32(pf + 24), alpha);
  return masks(bits, le32(pf + 16), 0, 0, alpha, true);
}

PixelFormat output_format(const Surface& s) {
  switch (s.blocks) {
    case Blocks::Bc4:
      return {SampleType::U8, 1};
    case Blocks::Bc5:
      return {SampleType::U8, 3};
    case Blocks::None:
      break;
    default:
      return {SampleType::U8, 4};
  }
  const std::uint8_t colour = s.luminance ? 1 : 3;
  // Uncompressed layouts give one or three colour channels, plus one for a non-zero alpha mask.
  return {SampleType::U8, static_cast<std::uint8_t>(colour + (s.masks[3] != 0 ? 1 : 0))};
}

std::uint64_t data_size(const Surface& s, std::uint64_t width, std::uint64_t height) {
  // For example, 24 bits gives 3 bytes for each pixel.
  if (s.blocks == Blocks::None) return width * height * (s.bits / 8);
  const std::uint64_t block_bytes = s.blocks == Blocks::Bc1 || s.blocks == Blocks::Bc4 ? 8 : 16;
  // Partial blocks round up: a 5 x 5 BC1 image needs 2 * 2 blocks of 8 bytes, 32 bytes in all.
  return (width + 3) / 4 * ((height + 3) / 4) * block_bytes;
}

void decode_blocks(const Surface& s, const std::uint8_t* data, Image& image) {
  const std::size_t channels = image.format.channels;
  const std::size_t block_bytes = s.blocks == Blocks::Bc1 || s.blocks == Blocks::Bc4 ? 8 : 16;
  std::uint8_t texels[16 * 4];
  for (std::uint32_t by = 0; by < image.height; by += 4) {
    // Blocks are stored row after row, so data advances one block for each step across.
    for (std::uint32_t bx = 0; bx < image.width; bx += 4, data += block_bytes) {
      switch (s.blocks) {
        case Blocks::Bc1:
          dds::decode_bc1(data, texels);
          break;
        case Blocks::Bc2:
          dds::decode_bc2(data, texels);
          break;
        case Blocks::Bc3:
          dds::decode_bc3(data, texels);
          break;
        case Blocks::Bc4:
          dds::decode_bc4(data, texels);
          break;
        default:
          dds::decode_bc5(data, texels);
          break;
      }
      // Blocks at the right and bottom edges may hang over the image.
      const std::uint32_t rows = std::min<std::uint32_t>(4, image.height - by);
      // Clips a block at the right edge; for example, width 6 leaves 2 columns in the second
      // block.
      const std::uint32_t cols = std::min<std::uint32_t>(4, image.width - bx);
      for (std::uint32_t y = 0; y < rows; ++y) {
        std::byte* out = image.pixels.data() + (by + y) * image.row_bytes() + bx * channels;
        // Only the clipped width of each texel row is copied into the image.
        std::memcpy(out, texels + y * 4 * channels, cols * channels);
      }
    }
  }
}

struct Channel {
  std::uint32_t mask, shift, max;
};

Channel channel(std::uint32_t mask) {
  // The shift is the mask's lowest set bit, and max is the mask moved down; 0xff00 gives shift 8
  // and max 255.
  const std::uint32_t shift = mask == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(mask));
  return {mask, shift, mask >> shift};
}

std::byte scaled(std::uint32_t pixel, const Channel& c) {
  if (c.max == 0) return std::byte{0};
  const std::uint64_t value = (pixel & c.mask) >> c.shift;
  // Rounds value * 255 / max: a 5-bit value of 16 gives (4080 + 15) / 31 = 132.
  return static_cast<std::byte>((value * 255 + c.max / 2) / c.max);
}

void decode_masks(const Surface& s, const std::uint8_t* data, Image& image) {
  const std::size_t pixel_bytes = s.bits / 8;
  const std::size_t colour = s.luminance ? 1 : 3;
  Channel channels[4];
  for (std::size_t c = 0; c < 4; ++c) channels[c] = channel(s.masks[c]);
  std::byte* out = image.pixels.data();
  const std::uint64_t count = std::uint64_t{image.width} * image.height;
  for (std::uint64_t i = 0; i < count; ++i, data += pixel_bytes) {
    std::uint32_t pixel = 0;
    // Assembles the pixel little-endian from its 1 to 4 bytes.
    for (std::size_t b = 0; b < pixel_bytes; ++b) pixel |= std::uint32_t{data[b]} << (8 * b);
    // Luminance writes one byte from masks[0]; RGB writes three.
    for (std::size_t c = 0; c < colour; ++c) *out++ = scaled(pixel, channels[c]);
    // Alpha is written only when its mask is non-zero, matching the channel count from
    // output_format.
    if (s.masks[3] != 0) *out++ = scaled(pixel, channels[3]);
  }
}

}  // namespace

Outcome<Image> decode_dds(Bytes bytes) {
  if (bytes.size() < kHeaderEnd || std::memcmp(bytes.data(), "DDS ", 4) != 0 ||
      le32(bytes.data() + 4) != 124) {
    return corrupt_image(kName, "missing DDS header");
  }
  // Height is stored before width.
  const std::uint32_t height = le32(bytes.data() + 12), width = le32(bytes.data() + 16);
  auto surface = read_surface(bytes);
  if (!surface) return fail(surface.error());
  const Surface& s = surface.value();
  const PixelFormat format = output_format(s);
  // The budget is checked before the data size, so huge dimensions are reported as too large
  // rather than as truncated data.
  if (!fits_budget(width, height, format.bytes_per_pixel())) return too_large(width, height, kName);
  // The first test keeps the subtraction from wrapping on a short file.
  if (bytes.size() < s.data_offset || bytes.size() - s.data_offset < data_size(s, width, height)) {
    return corrupt_image(kName, "the data ends early");
  }
  // The whole file stays in memory during the decode, so its size counts against the budget.
  auto image = allocate_image(width, height, format, kName, {.also_held = bytes.size()});
  if (!image) return image;
  const std::uint8_t* data = bytes.data() + s.data_offset;
  if (s.blocks == Blocks::None) {
    decode_masks(s, data, image.value());
  } else {
    decode_blocks(s, data, image.value());
  }
  return image;
}

}  // namespace orvandel::imaging
