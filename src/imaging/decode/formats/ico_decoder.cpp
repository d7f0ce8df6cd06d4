// Windows icons, written here: no packaged library reads the container. The largest entry is
// decoded; PNG entries go to the PNG decoder, the others are device-independent bitmaps (DIB)
// with their AND transparency mask.
#include <cstring>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/little_endian.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "ICO";
// The icon directory, each directory entry and a BITMAPINFOHEADER, in bytes.
constexpr std::size_t kDirectorySize = 6, kEntrySize = 16, kInfoHeaderSize = 40;

struct Entry {
  std::uint32_t width, height, bits, size, offset;
};

// A width or height byte of 0 stands for 256; bits per pixel sit at offset 6, the data size at 8
// and its file offset at 12, all little-endian.
Entry read_entry(const std::uint8_t* p) {
  return {p[0] == 0 ? 256u : p[0], p[1] == 0 ? 256u : p[1], le16(p + 6), le32(p + 8), le32(p + 12)};
}

// Pixel area decides, bit depth only breaks ties: 48x48 at 8 bits beats 32x32 at 32 bits. The test
// is strict, so with equal area and depth the earlier entry stays best.
bool larger(const Entry& a, const Entry& b) {
  const std::uint64_t area_a = std::uint64_t{a.width} * a.height,
                      area_b = std::uint64_t{b.width} * b.height;
  return area_a != area_b ? area_a > area_b : a.bits > b.bits;
}

// palette, pixels and mask are subspans of the entry's bytes; mask stays empty when the file has
// none.
struct Dib {
  std::uint32_t width, height, bits, colours;
  Bytes palette, pixels, mask;
};

Outcome<Dib> read_dib(Bytes data, std::uint64_t held) {
  if (data.size() < kInfoHeaderSize) return corrupt_image(kName, "the bitmap header is cut short");
  const std::uint32_t header_size = le32(data.data());
  const auto width = static_cast<std::int32_t>(le32(data.data() + 4));
  const auto double_height = static_cast<std::int32_t>(le32(data.data() + 8));
  Dib dib{};
  dib.bits = le16(data.data() + 14);
  const std::uint32_t compression = le32(data.data() + 16);
  const std::uint32_t used = le32(data.data() + 32);
  // The fields above were read from the first 40 bytes, which the length check before them already
  // guarantees.
  if (header_size < kInfoHeaderSize || header_size > data.size()) {
    return corrupt_image(kName, "invalid bitmap header size");
  }
  // The stored height covers the colour bitmap and the mask below it.
  if (width <= 0 || double_height <= 1) return corrupt_image(kName, "invalid bitmap dimensions");
  dib.width = static_cast<std::uint32_t>(width);
  // The colour bitmap takes half the stored height: 64 gives 32 rows of colour and 32 of mask;
  // since the stored height is at least 2, the result is at least 1.
  dib.height = static_cast<std::uint32_t>(double_height) / 2;
  // Compression 3 (bit fields) is taken only at 32 bits, where pixels are read as blue, green,
  // red, alpha regardless of the masks.
  const bool rgb = compression == 0 || (compression == 3 && dib.bits == 32);
  if (!rgb ||
      (dib.bits != 1 && dib.bits != 4 && dib.bits != 8 && dib.bits != 24 && dib.bits != 32)) {
    return unsupported_feature(kName,
                               "a bitmap entry other than 1, 4, 8, 24 or 32 bits uncompressed");
  }
  if (!fits_budget(dib.width, dib.height, 4, held)) return too_large(dib.width, dib.height, kName);

  // With bit fields and a plain 40-byte header, three 4-byte colour masks follow the header and
  // are stepped over.
  std::size_t at = header_size + (compression == 3 && header_size == kInfoHeaderSize ? 12 : 0);
  if (dib.bits <= 8) {
    // A count of 0, or one beyond what the depth can index, means the full table: 4 bits with 0 or
    // 20 gives 16 entries, with 5 gives 5.
    dib.colours = used == 0 || used > (1u << dib.bits) ? 1u << dib.bits : used;
    if (data.size() < at || (data.size() - at) / 4 < dib.colours) {
      return corrupt_image(kName, "the palette is cut short");
    }
    dib.palette = data.subspan(at, std::size_t{dib.colours} * 4);
    at += dib.palette.size();
  }
  // Rows are padded to 4 bytes: 10 pixels at 4 bits give (40 + 31) / 32 * 4 = 8 bytes, and the
  // 1-bit mask row (10 + 31) / 32 * 4 = 4.
  const std::uint64_t stride = (std::uint64_t{dib.width} * dib.bits + 31) / 32 * 4;
  const std::uint64_t mask_stride = (std::uint64_t{dib.width} + 31) / 32 * 4;
  // Dividing the remaining bytes by the row count, which is at least 1, avoids multiplying stride
  // by height.
  if (at > data.size() || (data.size() - at) / dib.height < stride) {
    return corrupt_image(kName, "the bitmap is cut short");
  }
  dib.pixels = data.subspan(at, stride * dib.height);
  at += dib.pixels.size();
  // Some writers leave the mask out of 32-bit entries; then alpha alone decides.
  if ((data.size() - at) / dib.height >= mask_stride)
    dib.mask = data.subspan(at, mask_stride * dib.height);
  return dib;
}

// DIB colours are stored blue, green, red; they are written as opaque RGBA.
void put_colour(const std::uint8_t* bgr, std::byte* out) {
  out[0] = std::byte{bgr[2]};
  out[1] = std::byte{bgr[1]};
  out[2] = std::byte{bgr[0]};
  out[3] = std::byte{255};
}

// `held`: the bytes of the whole file, which stay in memory while the entry decodes.
Outcome<Image> decode_dib(Bytes data, std::uint64_t held) {
  auto parsed = read_dib(data, held);
  if (!parsed) return fail(parsed.error());
  const Dib& dib = parsed.value();
  auto image = allocate_image(dib.width, dib.height, PixelFormat{SampleType::U8, 4}, kName,
                              {.also_held = held});
  if (!image) return image;
  Image& out = image.value();
  // The same stride read_dib computed, recovered from the span it cut.
  const std::size_t stride = dib.pixels.size() / dib.height;
  bool any_alpha = false;
  // Rows are stored bottom-up.
  for (std::uint32_t y = 0; y < dib.height; ++y) {
    const std::uint8_t* row = dib.pixels.data() + std::size_t{dib.height - 1 - y} * stride;
    std::byte* px = out.pixels.data() + y * out.row_bytes();
    for (std::uint32_t x = 0; x < dib.width; ++x, px += 4) {
      if (dib.bits == 32) {
        put_colour(row + x * 4, px);
        px[3] = std::byte{row[x * 4 + 3]};
        // Remembers whether any pixel has non-zero alpha; an all-zero alpha channel is then
        // treated as absent and the mask decides.
        any_alpha = any_alpha || row[x * 4 + 3] != 0;
      } else if (dib.bits == 24) {
        put_colour(row + x * 3, px);
      } else {
        // Pixels are packed from the high bits: at 4 bits per_byte is 2, x = 2 reads the high
        // nibble of byte 1 (shift 4) and x = 3 its low nibble (shift 0).
        const std::uint32_t per_byte = 8 / dib.bits;
        const std::uint32_t shift = 8 - dib.bits * (x % per_byte + 1);
        const std::uint32_t index = (row[x / per_byte] >> shift) & ((1u << dib.bits) - 1);
        // An index past the palette leaves the pixel as allocate_image set it.
        if (index < dib.colours) put_colour(dib.palette.data() + index * 4, px);
      }
    }
  }
  // A 32-bit entry with alpha is transparent by its alpha; otherwise the mask's set bits are.
  if (any_alpha || dib.mask.empty()) return image;
  const std::size_t mask_stride = dib.mask.size() / dib.height;
  for (std::uint32_t y = 0; y < dib.height; ++y) {
    const std::uint8_t* row = dib.mask.data() + std::size_t{dib.height - 1 - y} * mask_stride;
    std::byte* px = out.pixels.data() + y * out.row_bytes();
    for (std::uint32_t x = 0; x < dib.width; ++x) {
      // Mask bits run from the high bit; a set bit makes the pixel fully transparent, a clear one
      // opaque.
      px[x * 4 + 3] = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? std::byte{0} : std::byte{255};
    }
  }
  return image;
}

}  // namespace

// The directory starts with a zero word and a type of 1 (icon) or 2 (cursor); the entry count
// follows.
Outcome<Image> decode_ico(Bytes bytes) {
  if (bytes.size() < kDirectorySize || le16(bytes.data()) != 0 ||
      (le16(bytes.data() + 2) != 1 && le16(bytes.data() + 2) != 2)) {
    return corrupt_image(kName, "missing icon directory");
  }
  const std::size_t count = le16(bytes.data() + 4);
  if (count == 0) return corrupt_image(kName, "the icon has no entries");
  // Dividing the bytes after the directory by 16 avoids multiplying the count.
  if ((bytes.size() - kDirectorySize) / kEntrySize < count) {
    return corrupt_image(kName, "the icon directory is cut short");
  }
  Entry best = read_entry(bytes.data() + kDirectorySize);
  for (std::size_t i = 1; i < count; ++i) {
    const Entry entry = read_entry(bytes.data() + kDirectorySize + i * kEntrySize);
    if (larger(entry, best)) best = entry;
  }
  // Offset and size are checked apart so their sum cannot wrap.
  if (best.offset > bytes.size() || bytes.size() - best.offset < best.size) {
    return corrupt_image(kName, "an entry lies outside the file");
  }
  const Bytes data = bytes.subspan(best.offset, best.size);
  static constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, 8) == 0) {
    // The entry's bytes go to the PNG decoder alongside the whole file's size, the same figure the
    // bitmap path passes as `held`.
    MemorySource source(data, bytes.size());
    return decode_png(source);
  }
  return decode_dib(data, bytes.size());
}

}  // namespace orvandel::imaging
