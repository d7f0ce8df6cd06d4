/*
 * Picks a decoder from a path's extension, then opens or decodes the file. JPEG stays open through
 * a JpegRows whose rows are decoded on demand. PNG and GIF are decoded from a FileSource. Every
 * other format is read whole into memory and dispatched by decode_whole. OpenedImage::Parts holds
 * either the open JPEG state or the finished Image, and width, height, format, rows() and whole()
 * choose between them by whether `jpeg` is set. Every decode runs inside guarded, which turns
 * exceptions into failures.
 */
#include "imaging/decode/decode.h"

#include <array>
#include <new>
#include <utility>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"
#include "imaging/decode/jpeg/jpeg_rows.h"

namespace orvandel::imaging {
namespace {

// The lookup is a linear scan, and the names are lowercase because format_from_path lowercases the
// extension before comparing.
constexpr std::array<std::pair<std::string_view, ImageFormat>, 23> kExtensions{{
    {"jpg", ImageFormat::Jpeg},    {"jpeg", ImageFormat::Jpeg},  {"jfif", ImageFormat::Jpeg},
    {"png", ImageFormat::Png},     {"apng", ImageFormat::Png},   {"gif", ImageFormat::Gif},
    {"webp", ImageFormat::WebP},   {"tif", ImageFormat::Tiff},   {"tiff", ImageFormat::Tiff},
    {"tga", ImageFormat::Tga},     {"dds", ImageFormat::Dds},    {"bmp", ImageFormat::Bmp},
    {"ico", ImageFormat::Ico},     {"hdr", ImageFormat::Hdr},    {"exr", ImageFormat::OpenExr},
    {"pbm", ImageFormat::Netpbm},  {"pgm", ImageFormat::Netpbm}, {"ppm", ImageFormat::Netpbm},
    {"pam", ImageFormat::Netpbm},  {"pnm", ImageFormat::Netpbm}, {"qoi", ImageFormat::Qoi},
    {"ff", ImageFormat::Farbfeld}, {"avif", ImageFormat::Avif},
}};

// The text after the last dot of the last path component; empty when the name has none.
std::string_view extension_of(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  // A leading dot is not an extension, so "dir/.png" gives empty, while "a.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only ASCII capitals change; bytes of other encodings pass through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// These are the formats whose decoders read from a ByteSource.
bool streams_from_file(ImageFormat format) {
  return format == ImageFormat::Jpeg || format == ImageFormat::Png || format == ImageFormat::Gif;
}

Outcome<Image> decode_source(ImageFormat format, ByteSource& source) {
  switch (format) {
    case ImageFormat::Jpeg:
      return decode_jpeg(source);
    case ImageFormat::Png:
      return decode_png(source);
    default:
      // Callers reach this only with Gif, since Jpeg and Png have their own cases.
      return decode_gif(source);
  }
}

Outcome<Image> decode_whole(ImageFormat format, Bytes bytes) {
  switch (format) {
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
    case ImageFormat::Gif: {
      // MemorySource only views `bytes`, which must outlive the decode; it counts their whole size
      // as held.
      MemorySource source(bytes);
      return decode_source(format, source);
    }
    case ImageFormat::WebP:
      return decode_webp(bytes);
    case ImageFormat::Tiff:
      return decode_tiff(bytes);
    case ImageFormat::Tga:
      return decode_tga(bytes);
    case ImageFormat::Dds:
      return decode_dds(bytes);
    case ImageFormat::Bmp:
      return decode_bmp(bytes);
    case ImageFormat::Ico:
      return decode_ico(bytes);
    case ImageFormat::Hdr:
      return decode_hdr(bytes);
    case ImageFormat::OpenExr:
      return decode_openexr(bytes);
    case ImageFormat::Netpbm:
      return decode_netpbm(bytes);
    case ImageFormat::Qoi:
      return decode_qoi(bytes);
    case ImageFormat::Farbfeld:
      return decode_farbfeld(bytes);
    case ImageFormat::Avif:
      // Avif leaves the switch and ends in the unsupported-format failure below.
      break;
  }
  return unsupported_format("avif");
}

// Libraries may throw (OpenEXR always reports by exception, any allocation may fail): no
// exception leaves the decoder.
template <class Decode>
Outcome<Image> guarded(Decode&& decode) {
  try {
    // Returns the decoder's Outcome unchanged when nothing is thrown.
    return decode();
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode the image");
  } catch (const std::exception& e) {
    return fail(std::string("failed to decode the image: ") + e.what());
  } catch (...) {
    return fail("failed to decode the image");
  }
}

}  // namespace

std::optional<ImageFormat> format_from_path(std::string_view path) {
  std::string extension = ascii_lower(extension_of(path));
  for (const auto& [name, format] : kExtensions) {
    if (name == extension) return format;
  }
  return std::nullopt;
}

// For JPEG, file, jpeg and lazily streamed are set, and image stays empty; for other formats, only
// image and lazily in_place are set.
struct OpenedImage::Parts {
  // A JPEG file still decoding, and its rows for a resize.
  std::unique_ptr<FileSource> file;
  // Members are destroyed in reverse order, so streamed goes before jpeg, and jpeg before the file
  // it reads from.
  std::unique_ptr<JpegRows> jpeg;
  std::unique_ptr<StreamedRows> streamed;
  // Any other file, decoded whole.
  Image image;
  std::unique_ptr<ImageRows> in_place;
};

OpenedImage::OpenedImage(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
OpenedImage::OpenedImage(OpenedImage&&) noexcept = default;
OpenedImage& OpenedImage::operator=(OpenedImage&&) noexcept = default;
OpenedImage::~OpenedImage() = default;

std::uint32_t OpenedImage::width() const {
  // A JPEG's size comes from its header through JpegRows, because parts_->image is only an empty
  // placeholder then.
  return parts_->jpeg ? parts_->jpeg->width() : parts_->image.width;
}

std::uint32_t OpenedImage::height() const {
  return parts_->jpeg ? parts_->jpeg->height() : parts_->image.height;
}

PixelFormat OpenedImage::format() const {
  return parts_->jpeg ? parts_->jpeg->format() : parts_->image.format;
}

RowSource& OpenedImage::rows() {
  if (parts_->jpeg) {
    // Created once, so repeated calls hand out the same reader and its position in the rows.
    if (!parts_->streamed) parts_->streamed = std::make_unique<StreamedRows>(*parts_->jpeg);
    return *parts_->streamed;
  }
  if (!parts_->in_place) parts_->in_place = std::make_unique<ImageRows>(parts_->image);
  return *parts_->in_place;
}

Outcome<Image> OpenedImage::whole() {
  if (!parts_->jpeg) return std::move(parts_->image);
  parts_->jpeg->whole_image_follows();
  // FileSource does not override held_bytes, so this passes 0 as what the source also holds.
  return guarded([&] { return read_all_rows(*parts_->jpeg, parts_->file->held_bytes()); });
}

Outcome<OpenedImage> open_file(const std::string& path) {
  auto format = format_from_path(path);
  // Avif is rejected here, before the file is opened; the message shows the lowercased extension.
  if (!format || *format == ImageFormat::Avif) {
    return unsupported_format(ascii_lower(extension_of(path)));
  }
  auto parts = std::make_unique<OpenedImage::Parts>();
  auto opened = guarded([&]() -> Outcome<Image> {
    if (streams_from_file(*format)) {
      auto source = FileSource::open(path);
      if (!source) return fail(source.error());
      if (*format == ImageFormat::Jpeg) {
        auto jpeg = JpegRows::open(*source.value());
        if (!jpeg) return fail(jpeg.error());
        // The source moves into parts only after JpegRows::open succeeds; on failure it is
        // destroyed at the lambda's end, closing the file.
        parts->file = std::move(source.value());
        parts->jpeg = std::move(jpeg.value());
        return Image{};
      }
      // PNG and GIF are decoded in full here; the FileSource is destroyed when the lambda returns.
      return decode_source(*format, *source.value());
    }
    // read_whole_file refuses files above the decoding budget before reading them.
    auto bytes = read_whole_file(path);
    if (!bytes) return fail(bytes.error());
    // The vector lives until the lambda returns, so the span given to the decoder stays valid
    // throughout.
    return decode_whole(*format, bytes.value());
  });
  if (!opened) return fail(opened.error());
  parts->image = std::move(opened.value());
  return OpenedImage(std::move(parts));
}

Outcome<Image> decode_file(const std::string& path) {
  auto opened = open_file(path);
  if (!opened) return fail(opened.error());
  // The same path as open_file, with any JPEG rows decoded at once.
  return opened.value().whole();
}

Outcome<Image> decode_bytes(ImageFormat format, std::span<const std::uint8_t> bytes) {
  return guarded([&] { return decode_whole(format, bytes); });
}

}  // namespace orvandel::imaging
