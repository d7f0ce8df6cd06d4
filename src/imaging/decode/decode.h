#pragma once
// Opening an image file: the decoder is picked by the file name's extension alone.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/outcome.h"
#include "imaging/image.h"
#include "imaging/resize/row_source.h"

namespace orvandel::imaging {

enum class ImageFormat : std::uint8_t {
  Jpeg,
  Png,
  Gif,
  WebP,
  Tiff,
  Tga,
  Dds,
  Bmp,
  Ico,
  Hdr,
  OpenExr,
  Netpbm,
  Qoi,
  Farbfeld,
  Avif,  // recognised, but there is no decoder for it
};

// The format named by the extension of `path` (ASCII case-insensitive), if any.
std::optional<ImageFormat> format_from_path(std::string_view path);

// Reads and decodes the whole file; the image keeps its own pixel format.
Outcome<Image> decode_file(const std::string& path);

// A file opened for decoding. A JPEG file's rows are decoded as they are asked for, so that a
// resize takes each while it is still in the cache and the whole decoded photo is never held;
// every other format is decoded whole when it is opened.
class OpenedImage {
 public:
  struct Parts;
  explicit OpenedImage(std::unique_ptr<Parts> parts);
  OpenedImage(OpenedImage&&) noexcept;
  OpenedImage& operator=(OpenedImage&&) noexcept;
  ~OpenedImage();

  std::uint32_t width() const;
  std::uint32_t height() const;
  PixelFormat format() const;
  // Rows in order for a resize; give them all, or take the whole image, not both.
  RowSource& rows();
  // The whole image, the rows not yet decoded decoded now.
  Outcome<Image> whole();

 private:
  std::unique_ptr<Parts> parts_;
};

// Opens as decode_file decodes: the same checks, the same failures, only later for damage found
// in a JPEG file's rows.
Outcome<OpenedImage> open_file(const std::string& path);

// Decodes an image held in memory, e.g. an embedded icon entry or fuzzer input.
Outcome<Image> decode_bytes(ImageFormat format, std::span<const std::uint8_t> bytes);

}  // namespace orvandel::imaging
