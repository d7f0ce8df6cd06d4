#pragma once
// Where the resampler takes its source rows from: a whole decoded image, or a decoder that gives
// its rows a few at a time, so that each row is resampled while it is still in the cache and the
// whole decoded image is never held.
#include <cstddef>
#include <cstdint>

#include "common/outcome.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// An image's rows as a decoder gives them: in order, top to bottom.
class RowReader {
 public:
  virtual ~RowReader() = default;
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual PixelFormat format() const = 0;
  // The next `count` rows, `stride` bytes apart. After a failure no more rows come.
  virtual Outcome<Done> read(std::byte* out, std::size_t stride, std::uint32_t count) = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::size_t row_bytes() const { return std::size_t{width_} * format_.bytes_per_pixel(); }

  // Rows first .. first + count - 1, row_bytes() apart, valid until the next call. `first` never
  // goes back from one call to the next.
  virtual Outcome<const std::byte*> rows(std::uint32_t first, std::uint32_t count) = 0;
  // Reads the rows no call asked for, so that data missing at the end is found.
  virtual Outcome<Done> finish() = 0;

 protected:
  RowSource(std::uint32_t width, std::uint32_t height, PixelFormat format)
      : width_(width), height_(height), format_(format) {}

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  PixelFormat format_;
};

// The rows of an image already in memory, handed out in place.
class ImageRows final : public RowSource {
 public:
  explicit ImageRows(const Image& image)
      : RowSource(image.width, image.height, image.format), image_(image) {}
  Outcome<const std::byte*> rows(std::uint32_t first, std::uint32_t) override {
    return image_.pixels.data() + first * row_bytes();
  }
  Outcome<Done> finish() override { return Done{}; }

 private:
  const Image& image_;
};

// The rows of a reader, kept in a window that slides down the image: the rows of one call and
// those read ahead of it, never the whole image.
class StreamedRows final : public RowSource {
 public:
  explicit StreamedRows(RowReader& reader);
  Outcome<const std::byte*> rows(std::uint32_t first, std::uint32_t count) override;
  Outcome<Done> finish() override;
  // Rows the window holds now: never more than the image has.
  std::uint32_t window_rows() const { return capacity_; }

 private:
  Outcome<Done> slide_to(std::uint32_t first, std::uint32_t count);
  Outcome<Done> read_to(std::uint32_t end);
  Outcome<Done> discard_to(std::uint32_t end);

  RowReader& reader_;
  PooledVector<std::byte> window_;
  std::uint32_t capacity_ = 0;  // rows the window holds
  std::uint32_t base_ = 0;      // the image row in the window's first row
  std::uint32_t end_ = 0;       // rows read so far
};

}  // namespace orvandel::imaging
