// PNG (and the default image of an APNG), 8 or 16 bits as stored; palettes and tRNS transparency
// are expanded to RGB(A) / grey+alpha. The common layouts take the libdeflate path, the rest
// libpng.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/png/png_fast_decoder.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "PNG";

struct Decoding {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ByteSource* source = nullptr;
  std::uint64_t held = 0;
  char message[256] = {};
  bool ended_early = false;
  std::optional<Image> image;
  std::optional<Failure> failure;
  std::vector<png_bytep> rows;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoding*>(png_get_error_ptr(png));
  std::snprintf(d->message, sizeof d->message, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* d = static_cast<Decoding*>(png_get_io_ptr(png));
  if (d->source->read(out, length) != length) {
    d->ended_early = true;
    png_error(png, "the data ends early");
  }
}

void request_expansion(png_structp png, png_infop info) {
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // PNG stores 16-bit samples big-endian; images hold them in native order.
  if (depth == 16) png_set_swap(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// The format the image will have once request_expansion applies.
PixelFormat expanded_format(png_structp png, png_infop info) {
  const int colour = png_get_color_type(png, info);
  std::uint8_t channels = colour == PNG_COLOR_TYPE_PALETTE      ? 3
                          : colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                          : colour == PNG_COLOR_TYPE_RGB        ? 3
                          : colour == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                : 1;
  if (png_get_valid(png, info, PNG_INFO_tRNS) && (channels == 1 || channels == 3)) ++channels;
  return {png_get_bit_depth(png, info) == 16 ? SampleType::U16 : SampleType::U8, channels};
}

bool read_header_and_allocate(Decoding& d) {
  png_read_info(d.png, d.info);
  // libpng allocates its own row buffers (the current and the previous row) as soon as
  // request_expansion updates the info: a lying width must be refused before that.
  const std::uint64_t width = png_get_image_width(d.png, d.info);
  const std::uint64_t height = png_get_image_height(d.png, d.info);
  const std::uint64_t pixel = expanded_format(d.png, d.info).bytes_per_pixel();
  const std::uint64_t also_held = d.held + 2 * (width * pixel + 1);
  if (!fits_budget(width, height, pixel, also_held)) {
    d.failure = too_large(width, height, kName);
    return false;
  }
  request_expansion(d.png, d.info);
  const auto channels = static_cast<std::uint8_t>(png_get_channels(d.png, d.info));
  const auto depth = png_get_bit_depth(d.png, d.info);
  const PixelFormat format{depth == 16 ? SampleType::U16 : SampleType::U8, channels};
  auto image =
      allocate_image(png_get_image_width(d.png, d.info), png_get_image_height(d.png, d.info),
                     format, kName, {.also_held = also_held});
  if (!image) {
    d.failure = fail(image.error());
    return false;
  }
  d.image = std::move(image.value());
  if (png_get_rowbytes(d.png, d.info) != d.image->row_bytes()) {
    d.failure = corrupt_image(kName, "unexpected row layout");
    return false;
  }
  d.rows.resize(d.image->height);
  for (std::uint32_t y = 0; y < d.image->height; ++y) {
    d.rows[y] = reinterpret_cast<png_bytep>(d.image->pixels.data() + y * d.image->row_bytes());
  }
  return true;
}

// Only plain data lives in this frame while libpng may longjmp back to it.
bool read_png(Decoding& d) {
  if (setjmp(png_jmpbuf(d.png)) != 0) return false;
  if (read_header_and_allocate(d)) png_read_image(d.png, d.rows.data());
  return true;
}

// The bytes the fast path already took, then the rest of the file.
class ReplaySource final : public ByteSource {
 public:
  ReplaySource(std::span<const std::uint8_t> taken, ByteSource& rest)
      : taken_(taken), rest_(rest) {}

 private:
  std::span<const std::uint8_t> refill() override {
    if (taken_.empty()) return rest_.next();
    auto run = taken_;
    taken_ = {};
    return run;
  }
  std::span<const std::uint8_t> taken_;
  ByteSource& rest_;
};

Outcome<Image> decode_with_libpng(ByteSource& input, const ByteSource& origin) {
  Decoding d;
  d.source = &input;
  d.held = origin.held_bytes();
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
  if (d.png == nullptr) return fail("not enough memory to decode the PNG image");
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) {
    png_destroy_read_struct(&d.png, nullptr, nullptr);
    return fail("not enough memory to decode the PNG image");
  }
  png_set_read_fn(d.png, &d, on_read);
  // No metadata chunk is used here (text, ICC profile, suggested palettes, scales, EXIF, unknown
  // ones): libpng skips them all through a small buffer. Handled, most would get a buffer of
  // their declared length, zero-filled before a byte is read (the chunk size limit only warns),
  // so a file of a few bytes could take gigabytes. libpng then allocates no more than its two
  // rows (counted below), a read buffer of a few KiB and zlib's window.
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // The format allows 2^31-1 pixels a side; the decoding budget is the real limit.
  png_set_user_limits(d.png, 0x7fffffff, 0x7fffffff);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  png_set_crc_action(d.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif

  const bool finished = read_png(d);
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  if (!finished) {
    if (origin.read_error()) return *origin.read_error();
    return corrupt_image(kName, d.message);
  }
  if (d.failure) return *d.failure;
  return std::move(*d.image);
}

}  // namespace

Outcome<Image> decode_png(ByteSource& source) {
  std::vector<std::uint8_t> taken;
  if (auto decoded = decode_common_png(source, taken)) return std::move(*decoded);
  ReplaySource replay(taken, source);
  return decode_with_libpng(replay, source);
}

Outcome<Image> decode_png_with_libpng(ByteSource& source) {
  return decode_with_libpng(source, source);
}

}  // namespace orvandel::imaging
