#include "imaging/encode/encode_png.h"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/convert.h"
#include "imaging/encode/png/png_filter.h"

// A writer of our own on libdeflate rather than libpng: for this one fixed layout (RGBA8, one
// IDAT) it needs a few dozen lines, and libdeflate's fastest level is both quicker and smaller
// than zlib's level 1 behind libpng.
namespace orvandel::imaging {
namespace {

constexpr int kFastestLevel = 1;
constexpr unsigned kChannels = 4;
constexpr std::uint32_t kMaxPngSide = 0x7fffffffu;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// A chunk is its length, type, data and the CRC of type and data.
Outcome<Done> write_chunk(ByteSink& sink, const char (&type)[5], const std::uint8_t* data,
                          std::size_t length) {
  std::array<std::uint8_t, 8> head{};
  put_u32(head.data(), static_cast<std::uint32_t>(length));
  std::copy(type, type + 4, head.begin() + 4);
  std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
  crc = libdeflate_crc32(crc, data, length);
  std::array<std::uint8_t, 4> tail{};
  put_u32(tail.data(), crc);
  for (auto part :
       {std::span<const std::uint8_t>(head), std::span<const std::uint8_t>(data, length),
        std::span<const std::uint8_t>(tail)}) {
    auto written = sink.write(std::as_bytes(part));
    if (!written) return written;
  }
  return Done{};
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The filtered rows, each a filter type byte followed by the row: the input of the deflate stream.
PooledVector<std::uint8_t> filtered_rows(const Image& image) {
  const std::size_t length = std::size_t{image.width} * kChannels;
  PooledVector<std::uint8_t> out((length + 1) * image.height);
  // Two rows, each after kChannels zero bytes: the filters see zeros left of the first pixel
  // and, for the first row, a row of zeros above.
  std::vector<std::uint8_t> rows(2 * (length + kChannels), 0);
  std::vector<std::uint8_t> scratch(4 * length);
  std::uint8_t* current = rows.data() + kChannels;
  std::uint8_t* previous = rows.data() + length + 2 * kChannels;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    row_to_rgba8(image, y, current);
    filter_png_row(current, previous, length, kChannels, scratch.data(),
                   out.data() + y * (length + 1));
    std::swap(current, previous);
  }
  return out;
}

}  // namespace

Outcome<Done> png_dimensions_accepted(std::uint32_t width, std::uint32_t height) {
  if (width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide) {
    return fail("PNG encoding failed: invalid image dimensions " + size_text(width, height));
  }
  return Done{};
}

Outcome<Done> png_fits_budget(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t raw_size = (std::uint64_t{width} * kChannels + 1) * height;
  if (raw_size > kDecodeBudgetBytes) {
    return fail("PNG encoding failed: " + size_text(width, height) +
                " pixels need more memory than the 512 MiB an image may use");
  }
  return Done{};
}

Outcome<Done> encode_png(const Image& image, ByteSink& sink) {
  if (auto accepted = png_dimensions_accepted(image.width, image.height); !accepted) {
    return accepted;
  }
  if (auto fits = png_fits_budget(image.width, image.height); !fits) return fits;
  PooledVector<std::uint8_t> compressed;
  try {
    const PooledVector<std::uint8_t> raw = filtered_rows(image);
    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(kFastestLevel));
    if (!compressor) throw std::bad_alloc();
    compressed.resize(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(),
                                                      compressed.data(), compressed.size());
    if (size == 0) return fail("PNG encoding failed: the compressor ran out of room");
    compressed.resize(size);
  } catch (const std::bad_alloc&) {
    return fail("PNG encoding failed: out of memory");
  }
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto written = sink.write(std::as_bytes(std::span<const std::uint8_t>(kSignature)));
  if (!written) return written;
  std::array<std::uint8_t, 13> header{};
  put_u32(header.data(), image.width);
  put_u32(header.data() + 4, image.height);
  header[8] = 8;  // bit depth
  header[9] = 6;  // colour type RGBA; compression, filter method and interlacing stay 0
  if (auto w = write_chunk(sink, "IHDR", header.data(), header.size()); !w) return w;
  if (auto w = write_chunk(sink, "IDAT", compressed.data(), compressed.size()); !w) return w;
  return write_chunk(sink, "IEND", header.data(), 0);
}

}  // namespace orvandel::imaging
