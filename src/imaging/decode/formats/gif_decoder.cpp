// GIF through giflib: the first frame, composed onto the logical screen as 8-bit RGBA.
#include <gif_lib.h>

#include <optional>
#include <vector>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "GIF";

// The ByteSource given to DGifOpen comes back as UserData; the count actually read is returned, so
// a short read shows up as a count below `length`.
int read_from_source(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<ByteSource*>(gif->UserData);
  return static_cast<int>(source->read(out, static_cast<std::size_t>(length)));
}

// Made only after DGifOpen returns a handle, so every later return from decode_gif, failures
// included, closes it; the close status is thrown away.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// A read error recorded by the source is returned first, so a failing read is reported as such
// rather than as giflib's message for the truncated stream.
Failure library_failure(int code, ByteSource& source) {
  if (source.read_error()) return *source.read_error();
  const char* text = GifErrorString(code);
  return corrupt_image(kName, text != nullptr ? text : "unknown error");
}

// The transparent colour index a Graphic Control Extension names, or -1.
int transparent_index(const GifByteType* extension) {
  // Byte 0 is the block's length and must reach 4 for byte 4 to exist; the lowest bit of byte 1
  // marks whether that byte is a transparent index.
  if (extension == nullptr || extension[0] < 4) return -1;
  return (extension[1] & 1) != 0 ? extension[4] : -1;
}

// Rows come from DGifGetLine in stream order and land at frame.Top + row on the canvas; pixels off
// the canvas, transparent, or indexing past the colour table leave the canvas byte untouched.
Outcome<Done> draw_frame(GifFileType* gif, int transparent, ByteSource& source, Image& canvas) {
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr) return corrupt_image(kName, "the frame has no colour table");
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

  // Interlaced frames arrive in four passes of every 8th, 8th, 4th and 2nd row.
  static constexpr int kStart[] = {0, 4, 2, 1};
  // Example: a 10-row interlaced frame delivers rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  static constexpr int kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int step = frame.Interlace ? kStep[pass] : 1;
    for (int row = frame.Interlace ? kStart[pass] : 0; row < frame.Height; row += step) {
      // Every row is read even when it falls outside the canvas, because the next line's data
      // follows it in the stream; only then is it skipped.
      if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) {
        return library_failure(gif->Error, source);
      }
      const long long y = static_cast<long long>(frame.Top) + row;
      if (y < 0 || y >= canvas.height) continue;
      std::byte* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.row_bytes();
      for (int col = 0; col < frame.Width; ++col) {
        const long long x = static_cast<long long>(frame.Left) + col;
        const int index = line[static_cast<std::size_t>(col)];
        // The index is checked against ColorCount because a table may hold fewer entries than an
        // 8-bit index can name.
        if (x < 0 || x >= canvas.width || index == transparent || index >= colours->ColorCount) {
          continue;
        }
        const GifColorType& c = colours->Colors[index];
        std::byte* pixel = out + static_cast<std::size_t>(x) * 4;
        pixel[0] = std::byte{c.Red};
        pixel[1] = std::byte{c.Green};
        pixel[2] = std::byte{c.Blue};
        pixel[3] = std::byte{255};
      }
    }
  }
  return Done{};
}

// Records are walked until the first image descriptor; a Graphic Control Extension sets the
// transparent index, and a later one replaces it, so the last before the image applies.
Outcome<Image> first_frame(GifFileType* gif, ByteSource& source) {
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif, &record) != GIF_OK) return library_failure(gif->Error, source);
    if (record == TERMINATE_RECORD_TYPE) return corrupt_image(kName, "the file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* extension = nullptr;
      if (DGifGetExtension(gif, &code, &extension) != GIF_OK) {
        return library_failure(gif->Error, source);
      }
      if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index(extension);
      // Every sub-block is consumed so the stream stays aligned on the next record; the loop ends
      // when giflib hands back no further block.
      while (extension != nullptr) {
        if (DGifGetExtensionNext(gif, &extension) != GIF_OK) {
          return library_failure(gif->Error, source);
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) return library_failure(gif->Error, source);
    const GifImageDesc& frame = gif->Image;
    // A zero logical screen is taken to mean "as large as the first frame".
    long long width = gif->SWidth, height = gif->SHeight;
    // Example: SWidth 0 and a frame at Left 10 with Width 20 give a 30-pixel-wide canvas.
    if (width == 0 || height == 0) {
      width = static_cast<long long>(frame.Left) + frame.Width;
      height = static_cast<long long>(frame.Top) + frame.Height;
    }
    auto canvas =
        allocate_image(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                       PixelFormat{SampleType::U8, 4}, kName, {.also_held = source.held_bytes()});
    if (!canvas) return canvas;
    auto drawn = draw_frame(gif, transparent, source, canvas.value());
    if (!drawn) return fail(drawn.error());
    return canvas;
  }
}

}  // namespace

// On open failure `code` holds giflib's error for library_failure; `source` must outlive the
// handle, since giflib reads through it until the closer runs.
Outcome<Image> decode_gif(ByteSource& source) {
  int code = 0;
  GifFileType* gif = DGifOpen(&source, read_from_source, &code);
  if (gif == nullptr) return library_failure(code, source);
  GifCloser closer{gif};
  return first_frame(gif, source);
}

}  // namespace orvandel::imaging
