#pragma once
// A JPEG file decoded row by row through libjpeg-turbo, for decode_jpeg and for a resize that
// takes its rows as they come.
#include <memory>

#include "common/outcome.h"
#include "imaging/decode/byte_source.h"
#include "imaging/resize/row_source.h"

namespace orvandel::imaging {

// Who decodes a baseline file's Huffman codes: the own decoder where it takes the file (with
// libjpeg taking over where the data is not what a valid file holds), or libjpeg throughout.
enum class JpegScanDecoder { Own, Libjpeg };

class JpegRows final : public RowReader {
 public:
  // Reads the header, and for a file of several scans all of its data, then checks the image
  // against the decoding budget as if it were decoded whole. `source` must outlive the reader.
  static Outcome<std::unique_ptr<JpegRows>> open(ByteSource& source,
                                                 JpegScanDecoder decoder = JpegScanDecoder::Own);
  ~JpegRows() override;
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  std::uint32_t width() const override;
  std::uint32_t height() const override;
  PixelFormat format() const override;
  Outcome<Done> read(std::byte* out, std::size_t stride, std::uint32_t count) override;
  // Whether the rows come from libjpeg's raw rows through the own colour step, not its own.
  bool own_color_step() const;
  // Whether the rows read so far all came from the own scan decoder.
  bool own_scan_decoder() const;
  // Before the first row, from a caller that takes every row into one image: libjpeg decodes
  // the scan, so that the file's bytes, which the own scan decoder reads whole, are not held
  // beside the image.
  void whole_image_follows();

  struct Decoding;

 private:
  explicit JpegRows(std::unique_ptr<Decoding> decoding);
  std::unique_ptr<Decoding> d_;
};

// All of the image's rows into one image; `also_held` is counted with it against the budget.
Outcome<Image> read_all_rows(JpegRows& rows, std::uint64_t also_held);

}  // namespace orvandel::imaging
