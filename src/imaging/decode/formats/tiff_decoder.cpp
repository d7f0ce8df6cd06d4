// TIFF through libtiff: 8/16-bit integer and 32-bit float grey, grey+alpha, RGB and RGBA are kept
// as stored; every other layout (palettes, YCbCr, CMYK, tiles, bit depths below 8) goes through
// libtiff's own conversion to 8-bit RGBA.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

// Decodes the first image directory of an in-memory TIFF with libtiff. A MemoryFile is the client
// handle: the read, seek, size and map callbacks serve its bytes, while write, close and unmap do
// nothing. The error handler stores libtiff's first message in the same MemoryFile, so later
// failures can report it. read_first_directory reads the layout tags. Stripped, contiguous grey or
// RGB samples at a depth direct_format accepts are copied strip by strip; every other layout goes
// through libtiff's RGBA conversion. The open options cap any single libtiff allocation at the
// decode budget.
constexpr const char* kName = "TIFF";

struct MemoryFile {
  Bytes bytes;
  std::uint64_t position = 0;
  std::string first_error;
};

// Copies at most `size` bytes from the current position and returns how many were copied; libtiff
// sees 0 as a short read. Example: with 10 bytes and position 8, asking for 4 gives 2 and leaves
// position at 10.
tsize_t read_memory(thandle_t handle, tdata_t out, tsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->position >= file->bytes.size()) return 0;
  const auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                             file->bytes.size() - file->position);
  std::memcpy(out, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<tsize_t>(count);
}

tsize_t write_nothing(thandle_t, tdata_t, tsize_t) { return 0; }

// Any whence other than SEEK_CUR or SEEK_END counts from the start. The position may land past the
// end; read_memory then returns 0 instead of the seek failing.
toff_t seek_memory(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  std::uint64_t base = whence == SEEK_CUR   ? file->position
                       : whence == SEEK_END ? file->bytes.size()
                                            : 0;
  file->position = base + offset;
  return file->position;
}

int close_nothing(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

// Lets libtiff read uncompressed strips in place instead of copying them.
int map_memory(thandle_t handle, tdata_t* base, toff_t* size) {
  // The mapping is the caller's own bytes, so unmap_nothing has nothing to release. Those bytes
  // must outlive the TIFF handle, which decode_tiff closes before it returns.
  auto* file = static_cast<MemoryFile*>(handle);
  *base = const_cast<std::uint8_t*>(file->bytes.data());
  *size = file->bytes.size();
  return 1;
}
void unmap_nothing(thandle_t, tdata_t, toff_t) {}

int keep_first_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user);
  // Only the first message is kept, and vsnprintf truncates it to 511 characters.
  if (file->first_error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    file->first_error = text;
  }
  return 1;
}

// Warnings are dropped, so they never reach first_error and never fail a decode.
int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Prefers libtiff's own first error over the caller's generic text.
Failure library_failure(const MemoryFile& file, const char* fallback) {
  return corrupt_image(kName, file.first_error.empty() ? fallback : file.first_error);
}

// The defaults stand when TIFFGetFieldDefaulted does not fill a field. Photometric is read with
// TIFFGetField, so has_photometric records whether the tag was present at all.
struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t planar = PLANARCONFIG_CONTIG, photometric = 0;
  bool has_photometric = false;
};

// The pixel format when the strips already hold samples in our layout.
std::optional<PixelFormat> direct_format(TIFF* tif, const Layout& l) {
  // Tiles, separate planes or a missing photometric tag all return no format, which sends the
  // image to the RGBA path. Example: 16-bit unsigned RGB with 3 samples gives U16 with 3 channels,
  // while 1-bit grey gives none.
  if (TIFFIsTiled(tif) || l.planar != PLANARCONFIG_CONTIG || !l.has_photometric) return {};
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK && (l.samples == 1 || l.samples == 2);
  const bool rgb = l.photometric == PHOTOMETRIC_RGB && (l.samples == 3 || l.samples == 4);
  if (!grey && !rgb) return {};
  const auto channels = static_cast<std::uint8_t>(l.samples);
  if (l.sample_format == SAMPLEFORMAT_UINT && l.bits == 8)
    return PixelFormat{SampleType::U8, channels};
  if (l.sample_format == SAMPLEFORMAT_UINT && l.bits == 16)
    return PixelFormat{SampleType::U16, channels};
  if (l.sample_format == SAMPLEFORMAT_IEEEFP && l.bits == 32)
    return PixelFormat{SampleType::F32, channels};
  return {};
}

Outcome<Image> read_strips(TIFF* tif, const Layout& l, PixelFormat format, const MemoryFile& file) {
  auto image = allocate_image(l.width, l.height, format, kName,
                              {.also_held = file.bytes.size(), .zeroed = false});
  if (!image) return image;
  Image& out = image.value();
  // libtiff's row must match ours byte for byte before strips are read straight into the pixels.
  // Example: 100 pixels of 3-channel U16 is 600 bytes.
  if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif)) != out.row_bytes()) {
    return library_failure(file, "unexpected row layout");
  }
  std::uint32_t rows_per_strip = l.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
  // Clamping keeps strip_bytes non-zero and within the image. Example: with height 50 and 16 rows
  // per strip, the fourth strip is cut to the 2 rows still left.
  rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, l.height);
  const std::uint64_t strip_bytes = std::uint64_t{rows_per_strip} * out.row_bytes();
  const std::uint32_t strips = TIFFNumberOfStrips(tif);
  std::uint64_t offset = 0;
  // Strips past the image's last byte are not read.
  for (std::uint32_t strip = 0; strip < strips && offset < out.pixels.size(); ++strip) {
    const std::uint64_t size = std::min<std::uint64_t>(strip_bytes, out.pixels.size() - offset);
    if (TIFFReadEncodedStrip(tif, strip, out.pixels.data() + offset, static_cast<tmsize_t>(size)) <
        0) {
      return library_failure(file, "cannot read a strip");
    }
    offset += size;
  }
  if (offset < out.pixels.size()) return corrupt_image(kName, "too few strips for the image");
  return image;
}

Outcome<Image> read_as_rgba(TIFF* tif, const Layout& l, const MemoryFile& file) {
  // The buffer is filled by TIFFRGBAImageOK with the reason a conversion cannot be done.
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tif, reason)) return unsupported_feature(kName, reason);
  auto image = allocate_image(l.width, l.height, PixelFormat{SampleType::U8, 4}, kName,
                              {.also_held = file.bytes.size(), .zeroed = false});
  if (!image) return image;
  // libtiff packs each pixel as R | G << 8 | B << 16 | A << 24: RGBA bytes on little-endian hosts.
  auto* pixels = reinterpret_cast<std::uint32_t*>(image.value().pixels.data());
  // Stopping at the first error: going on would leave the rows of a damaged strip blank and
  // report success.
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, pixels, ORIENTATION_TOPLEFT, 1)) {
    return library_failure(file, "cannot convert the image");
  }
  return image;
}

Outcome<Image> read_first_directory(TIFF* tif, const MemoryFile& file) {
  Layout l;
  // Width and length have no default, so their absence fails; the other tags fall back to
  // defaults.
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height)) {
    return corrupt_image(kName, "the image has no dimensions");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  l.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
  if (auto format = direct_format(tif, l)) return read_strips(tif, l, *format, file);
  return read_as_rgba(tif, l, file);
}

}  // namespace

Outcome<Image> decode_tiff(Bytes bytes) {
  // file lives on this stack frame as libtiff's handle and error sink, and it outlives tif because
  // tif is closed before returning.
  MemoryFile file{bytes, 0, {}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return fail("not enough memory to decode the TIFF image");
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecodeBudgetBytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options, keep_first_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_warning, nullptr);
  TIFF* tif = TIFFClientOpenExt("image", "r", &file, read_memory, write_nothing, seek_memory,
                                close_nothing, memory_size, map_memory, unmap_nothing, options);
  // The options are needed only by the open call and are freed right after it.
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return library_failure(file, "not a TIFF file");
  auto image = read_first_directory(tif, file);
  // Closed on both success and failure; the image buffer is separate from libtiff's memory.
  TIFFClose(tif);
  return image;
}

}  // namespace orvandel::imaging
