#include "imaging/decode/png/png_fast_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/png/png_unfilter.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "PNG";
constexpr std::uint32_t kLargestSkipped = 8u << 20;
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool is_type(const std::uint8_t* header, const char* type) {
  return std::memcmp(header + 4, type, 4) == 0;
}

// Appends the next `n` bytes of the source to `out`. A chunk's declared length is only claimed:
// the buffer grows by what arrives, and room is reserved ahead for no more than the whole file
// holds, where its size is known.
template <class Bytes>
bool append_read(ByteSource& source, Bytes& out, std::size_t n) {
  const auto whole = source.whole_size();
  const std::size_t room = whole ? static_cast<std::size_t>(std::min<std::uint64_t>(n, *whole)) : 0;
  if (out.size() + room > out.capacity()) {
    out.reserve(std::max(out.size() + room, 2 * out.capacity()));
  }
  while (n > 0) {
    const auto run = source.next(n);
    if (run.empty()) return false;
    const std::size_t at = out.size();
    out.resize(at + run.size());
    std::memcpy(out.data() + at, run.data(), run.size());
    n -= run.size();
  }
  return true;
}

// Reads from the source while keeping a copy of everything, until the file is known to fit.
class RecordingReader {
 public:
  RecordingReader(ByteSource& source, std::vector<std::uint8_t>& record)
      : source_(source), record_(record) {}

  bool read(std::size_t n) { return append_read(source_, record_, n); }
  const std::uint8_t* last(std::size_t n) const { return record_.data() + record_.size() - n; }

 private:
  ByteSource& source_;
  std::vector<std::uint8_t>& record_;
};

struct Header {
  std::uint32_t width, height;
  PixelFormat format;
};

// The IHDR fields when this path handles them.
std::optional<Header> common_header(const std::uint8_t* ihdr) {
  const std::uint32_t width = be32(ihdr), height = be32(ihdr + 4);
  const std::uint8_t depth = ihdr[8], colour = ihdr[9];
  if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
  if ((depth != 8 && depth != 16) || ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0)
    return std::nullopt;
  std::uint8_t channels = 0;
  switch (colour) {
    case 0:
      channels = 1;
      break;
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      return std::nullopt;
  }
  return Header{width, height,
                PixelFormat{depth == 16 ? SampleType::U16 : SampleType::U8, channels}};
}

// Fuzz builds skip the checksums (as libpng is told to there) so mutated data reaches the decoder.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckCrc = false;
#else
constexpr bool kCheckCrc = true;
#endif

bool crc_matches(const std::uint8_t* type_and_data, std::size_t size, const std::uint8_t* crc) {
  return !kCheckCrc || libdeflate_crc32(0, type_and_data, size) == be32(crc);
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Reads the run of IDAT chunks whose first header was just read; stops at the next chunk.
Outcome<PooledVector<std::uint8_t>> read_image_data(ByteSource& source,
                                                    std::uint32_t first_length) {
  PooledVector<std::uint8_t> data;
  const std::uint64_t budget =
      kDecodeBudgetBytes - std::min<std::uint64_t>(source.held_bytes(), kDecodeBudgetBytes);
  std::uint32_t length = first_length;
  std::uint8_t header[8], crc[4];
  for (;;) {
    if (length > budget - data.size()) return fail("the PNG image data exceeds the decoding limit");
    const std::size_t start = data.size();
    // The CRC covers the chunk type too: hash it first, then the data.
    std::uint32_t sum = libdeflate_crc32(0, "IDAT", 4);
    if (!append_read(source, data, length) || source.read(crc, 4) != 4) {
      if (source.read_error()) return *source.read_error();
      return corrupt_image(kName, "the data ends early");
    }
    sum = libdeflate_crc32(sum, data.data() + start, length);
    if (kCheckCrc && sum != be32(crc)) return corrupt_image(kName, "IDAT: CRC error");
    // A file may end right after its image data; the next chunk is not needed.
    if (source.read(header, 8) != 8 || !is_type(header, "IDAT")) break;
    length = be32(header);
  }
  if (source.read_error()) return *source.read_error();
  return data;
}

Outcome<Image> inflate_and_unfilter(const Header& h, const PooledVector<std::uint8_t>& compressed,
                                    std::uint64_t held) {
  const std::size_t pixel_bytes = h.format.bytes_per_pixel();
  const std::size_t row_bytes = std::size_t{h.width} * pixel_bytes;
  // Inflated rows carry a filter byte each; they are compacted in place afterwards. The
  // compressed data is held all the while, and so is the input if it is in memory.
  const std::uint64_t also_held = compressed.size() + held;
  if (!fits_budget(h.width, h.height, pixel_bytes, also_held) ||
      std::uint64_t{h.height} * (row_bytes + 1) > kDecodeBudgetBytes - also_held) {
    return too_large(h.width, h.height, kName);
  }
  Image image;
  image.width = h.width;
  image.height = h.height;
  image.format = h.format;
  const std::size_t inflated_size = std::size_t{h.height} * (row_bytes + 1);
  image.pixels.resize(inflated_size);
  auto* bytes = reinterpret_cast<std::uint8_t*>(image.pixels.data());

  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
      libdeflate_alloc_decompressor());
  if (!inflater) return fail("not enough memory to decode the PNG image");
  std::size_t produced = 0;
  const auto result = libdeflate_zlib_decompress(
      inflater.get(), compressed.data(), compressed.size(), bytes, inflated_size, &produced);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return corrupt_image(kName, "too much image data");
  if (result != LIBDEFLATE_SUCCESS) return corrupt_image(kName, "invalid compressed image data");
  if (produced != inflated_size) return corrupt_image(kName, "not enough image data");

  // The left neighbour of a filter is one pixel back, or one byte for samples below a byte.
  if (!unfilter_rows_in_place(bytes, h.height, row_bytes, pixel_bytes)) {
    return corrupt_image(kName, "unknown filter type");
  }
  image.pixels.resize(std::size_t{h.height} * row_bytes);
  if (h.format.sample == SampleType::U16) {
    // PNG stores 16-bit samples big-endian; images hold them in native order.
    auto* samples = reinterpret_cast<std::uint16_t*>(image.pixels.data());
    for (std::size_t i = 0, n = image.pixels.size() / 2; i < n; ++i) {
      samples[i] = static_cast<std::uint16_t>(samples[i] << 8 | samples[i] >> 8);
    }
  }
  return image;
}

}  // namespace

std::optional<Outcome<Image>> decode_common_png(ByteSource& source,
                                                std::vector<std::uint8_t>& consumed) {
  RecordingReader in(source, consumed);
  // Signature, then IHDR: length, type, 13 bytes of fields and the CRC.
  if (!in.read(8 + 8 + 13 + 4) || std::memcmp(consumed.data(), kSignature, 8) != 0 ||
      be32(consumed.data() + 8) != 13 || !is_type(consumed.data() + 8, "IHDR") ||
      !crc_matches(consumed.data() + 12, 4 + 13, consumed.data() + 8 + 8 + 13)) {
    return std::nullopt;
  }
  const auto header = common_header(consumed.data() + 16);
  if (!header) return std::nullopt;

  // Chunks before the image data: tRNS and unknown critical ones need libpng; the rest is skipped.
  for (;;) {
    if (!in.read(8)) return std::nullopt;
    const std::uint8_t* chunk = in.last(8);
    const std::uint32_t length = be32(chunk);
    if (is_type(chunk, "IDAT")) {
      if (length > 0x7fffffff) return std::nullopt;
      auto data = read_image_data(source, length);
      if (!data) return Outcome<Image>(fail(data.error()));
      consumed.clear();
      return inflate_and_unfilter(*header, data.value(), source.held_bytes());
    }
    const bool critical = (chunk[4] & 0x20) == 0;
    // Large metadata chunks go to libpng, which skips them without keeping a copy.
    if (is_type(chunk, "tRNS") || (critical && !is_type(chunk, "PLTE")) ||
        length > kLargestSkipped) {
      return std::nullopt;
    }
    if (!in.read(std::size_t{length} + 4)) return std::nullopt;
  }
}

}  // namespace orvandel::imaging
