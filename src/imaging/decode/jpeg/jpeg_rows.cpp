#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/jpeg/jpeg_raw_rows.h"
#include "imaging/decode/jpeg/jpeg_rows.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "JPEG";
// A legal progressive file has a few dozen scans; thousands only serve to stall the decoder.
constexpr int kMaxScans = 1000;
// A file up to this size is read whole before decoding, so that the own scan decoder finds its
// data in one run; a larger one streams through libjpeg as it comes.
constexpr std::uint64_t kMaxFileInMemory = 64u << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool ended_early;
  bool incomplete;
};

// The components that have had a scan of their own data, one bit each.
struct ProgressMonitor {
  jpeg_progress_mgr pub;
  std::uint32_t scanned_components;
};

struct SourceManager {
  jpeg_source_mgr pub;
  ByteSource* source;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are ignored except those that mean pixel data is missing, which libjpeg would fill
// with grey: a marker (a real one, or the end of the file) where compressed data should go.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->incomplete = true;
    on_error(cinfo);
  }
}

// Called before each step of input, so also once inside every scan that delivers data.
void on_progress(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* monitor = reinterpret_cast<ProgressMonitor*>(cinfo->progress);
  for (int i = 0; i < dinfo->comps_in_scan; ++i) {
    monitor->scanned_components |= 1u << dinfo->cur_comp_info[i]->component_index;
  }
  if (dinfo->input_scan_number > kMaxScans) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
    std::longjmp(errors->jump, 1);
  }
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

// At the end of the file libjpeg is handed an end-of-image marker, as its own sources do: a
// file that lacks only its trailer decodes, and one that lacks pixel data meets the marker
// where data should be, which on_message turns into a failure.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
  static constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
  auto* manager = reinterpret_cast<SourceManager*>(cinfo->src);
  auto run = manager->source->next();
  if (run.empty()) {
    reinterpret_cast<ErrorManager*>(cinfo->err)->ended_early = true;
    if (manager->source->read_error()) on_error(reinterpret_cast<j_common_ptr>(cinfo));
    manager->pub.next_input_byte = kEndOfImage;
    manager->pub.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  manager->pub.next_input_byte = run.data();
  manager->pub.bytes_in_buffer = run.size();
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto* manager = reinterpret_cast<SourceManager*>(cinfo->src);
  auto remaining = static_cast<std::size_t>(count);
  while (remaining > manager->pub.bytes_in_buffer) {
    remaining -= manager->pub.bytes_in_buffer;
    manager->pub.bytes_in_buffer = 0;
    fill_input_buffer(cinfo);
  }
  manager->pub.next_input_byte += remaining;
  manager->pub.bytes_in_buffer -= remaining;
}

// Adobe writes CMYK inverted (0 = full ink); other writers store it plain.
void cmyk_row_to_rgb(const JSAMPLE* cmyk, std::byte* rgb, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
      rgb[c] = static_cast<std::byte>((ink * k + 127) / 255);
    }
  }
}

}  // namespace

struct JpegRows::Decoding {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  SourceManager source;
  ProgressMonitor progress;
  bool created = false;
  PixelFormat format;
  // Set once a step failed; no row is read after it.
  std::optional<Failure> failure;
  std::vector<JSAMPLE> cmyk_row;
  // Set for the files whose colour step is the own (jpeg_raw_rows.h).
  std::optional<JpegRawRows> raw;
  JpegScanDecoder scan_decoder = JpegScanDecoder::Own;
  // Set between the header and the first row of a file the own scan decoder may take.
  bool choice_pending = false;
  // The whole file, where it was read before decoding, and the source over it libjpeg reads.
  PooledVector<std::uint8_t> file;
  std::optional<MemorySource> file_source;

  ~Decoding() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }

  // The failure behind a jump out of libjpeg.
  Failure jump_failure() const {
    if (source.source->read_error()) return *source.source->read_error();
    if (errors.ended_early || errors.incomplete) return corrupt_image(kName, "the data ends early");
    return corrupt_image(kName, errors.message);
  }
};

namespace {

using Decoding = JpegRows::Decoding;

bool read_header(Decoding& d) {
  jpeg_read_header(&d.cinfo, TRUE);
  std::uint8_t channels = 3;
  switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.cinfo.out_color_space = JCS_GRAYSCALE;
      channels = 1;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      d.cinfo.out_color_space = JCS_RGB;
      break;
  }
  d.format = PixelFormat{SampleType::U8, channels};
  // The budget is that of the whole decoded image, whether or not its rows are all held at once.
  const std::uint64_t held = d.source.source->held_bytes();
  const std::uint64_t width = d.cinfo.image_width;
  const std::uint64_t height = d.cinfo.image_height;
  if (width == 0 || height == 0) {
    d.failure = corrupt_image(kName, "the image has no pixels");
    return false;
  }
  if (!fits_budget(width, height, channels, held)) {
    d.failure = too_large(width, height, kName);
    return false;
  }
  if (d.cinfo.out_color_space == JCS_CMYK) d.cmyk_row.resize(std::size_t{d.cinfo.image_width} * 4);
  // libjpeg's own buffers (the whole coefficient set of a progressive file) share the budget;
  // past it libjpeg fails instead of spilling to a temporary file.
  d.cinfo.mem->max_memory_to_use =
      static_cast<long>(kDecodeBudgetBytes - held - width * height * channels);
  return true;
}

// A file of several scans that ends between two of them leaves no marker where data should be:
// libjpeg decodes the scans it has and fills the rest with grey, or in a sequential file with
// whatever its coefficient buffer held. Complete data has, for every component, a scan of its own
// in a sequential file, and every coefficient to its last bit (approximation 0) in a
// progressive one.
bool every_scan_present(jpeg_decompress_struct& cinfo, std::uint32_t scanned_components) {
  if (!jpeg_has_multiple_scans(&cinfo)) return true;
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (!cinfo.progressive_mode) {
      if ((scanned_components >> c & 1u) == 0) return false;
      continue;
    }
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (cinfo.coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

// The own scan decoder reads its data in one run. A file that streams has the rest of it, from
// where libjpeg stands after the header, read into memory when it is small enough and its bytes
// fit the decoding budget beside the image; libjpeg then goes on from that copy. Otherwise the
// file streams through libjpeg as before, with the same results.
bool hold_the_rest(Decoding& d) {
  ByteSource& source = *d.source.source;
  if (source.in_memory()) return true;
  const auto size = source.whole_size();
  if (!size || *size > kMaxFileInMemory) return false;
  const std::uint64_t held = source.held_bytes() + *size;
  if (!fits_budget(d.cinfo.image_width, d.cinfo.image_height, d.format.channels, held)) {
    return false;
  }
  // What libjpeg has not taken of its run, and the rest of the file: together no more than the
  // file had when it was opened; what it gained since is not read.
  const std::size_t buffered = d.cinfo.src->bytes_in_buffer;
  if (buffered > *size) return false;
  d.file.resize(static_cast<std::size_t>(*size));
  std::copy_n(d.cinfo.src->next_input_byte, buffered, d.file.data());
  d.file.resize(buffered + source.read(d.file.data() + buffered, d.file.size() - buffered));
  if (source.read_error()) on_error(reinterpret_cast<j_common_ptr>(&d.cinfo));
  d.file_source.emplace(std::span<const std::uint8_t>(d.file.data(), d.file.size()), held);
  d.source.source = &*d.file_source;
  // libjpeg's next fill takes the copy's one run; the own decoder reads it from here.
  auto run = d.file_source->next();
  d.cinfo.src->next_input_byte = run.data();
  d.cinfo.src->bytes_in_buffer = run.size();
  return true;
}

// libjpeg's decompression of the scans; with several, this reads the whole file first.
bool start_libjpeg(Decoding& d) {
  jpeg_start_decompress(&d.cinfo);
  if (d.raw) d.raw->start(d.cinfo);
  if (!every_scan_present(d.cinfo, d.progress.scanned_components)) {
    d.failure = corrupt_image(
        kName, d.errors.ended_early ? "the data ends early" : "scans of the image are missing");
    return false;
  }
  return true;
}

// Where libjpeg decodes the scan, the own colour step follows it only where it is the faster of
// the two on its own; otherwise libjpeg's scanline path takes the whole file.
void after_libjpegs_scan(Decoding& d) {
  if (JpegRawRows::color_step_alone_pays()) {
    d.cinfo.raw_data_out = TRUE;
  } else {
    d.raw.reset();
  }
}

// Everything between setjmp and the library's calls is plain data: a longjmp out of libjpeg
// skips no destructor.
bool start(Decoding& d) {
  if (setjmp(d.errors.jump) != 0) {
    d.failure = d.jump_failure();
    return false;
  }
  if (!read_header(d)) return false;
  if (JpegRawRows::eligible(d.cinfo)) {
    d.raw.emplace();
    if (d.scan_decoder == JpegScanDecoder::Own && !d.source.source->in_memory()) {
      // For a file that streams, which decoder takes the scan waits for the first row
      // (choose_decoder): only then is it known whether the file's bytes are held for the own
      // decoder beside a whole image.
      d.choice_pending = true;
      return true;
    }
    if (d.scan_decoder == JpegScanDecoder::Own &&
        d.raw->start_own(d.cinfo, {d.cinfo.src->next_input_byte, d.cinfo.src->bytes_in_buffer})) {
      return true;
    }
    after_libjpegs_scan(d);
  }
  return start_libjpeg(d);
}

// The own scan decoder where it takes the file, libjpeg's raw rows otherwise; called under the
// caller's setjmp before the first row.
bool choose_decoder(Decoding& d) {
  d.choice_pending = false;
  if (d.scan_decoder == JpegScanDecoder::Own && hold_the_rest(d) &&
      d.raw->start_own(d.cinfo, {d.cinfo.src->next_input_byte, d.cinfo.src->bytes_in_buffer})) {
    return true;
  }
  after_libjpegs_scan(d);
  return start_libjpeg(d);
}

bool read_rows(Decoding& d, std::byte* out, std::size_t stride, std::uint32_t count) {
  if (setjmp(d.errors.jump) != 0) {
    d.failure = d.jump_failure();
    return false;
  }
  if (d.choice_pending && !choose_decoder(d)) return false;
  if (d.raw) {
    if (d.raw->read(d.cinfo, out, stride, count)) return true;
    d.failure = corrupt_image(kName, "libjpeg gave no rows");
    return false;
  }
  const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
  const bool inverted = d.cinfo.saw_Adobe_marker;
  const JDIMENSION end = d.cinfo.output_scanline + count;
  JSAMPROW rows[16];
  while (d.cinfo.output_scanline < end) {
    const JDIMENSION first = d.cinfo.output_scanline;
    std::byte* at = out + (first + count - end) * stride;
    if (cmyk) {
      rows[0] = d.cmyk_row.data();
      jpeg_read_scanlines(&d.cinfo, rows, 1);
      cmyk_row_to_rgb(d.cmyk_row.data(), at, d.cinfo.output_width, inverted);
      continue;
    }
    const JDIMENSION batch = std::min<JDIMENSION>(16, end - first);
    for (JDIMENSION i = 0; i < batch; ++i) rows[i] = reinterpret_cast<JSAMPROW>(at + i * stride);
    jpeg_read_scanlines(&d.cinfo, rows, batch);
  }
  return true;
}

}  // namespace

Outcome<std::unique_ptr<JpegRows>> JpegRows::open(ByteSource& source, JpegScanDecoder decoder) {
  auto d = std::make_unique<Decoding>();
  d->scan_decoder = decoder;
  d->source.source = &source;
  d->cinfo.err = jpeg_std_error(&d->errors.pub);
  d->errors.pub.error_exit = on_error;
  d->errors.pub.emit_message = on_message;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->source.pub = jpeg_source_mgr{
      nullptr,    0, init_source, fill_input_buffer, skip_input_data, jpeg_resync_to_restart,
      term_source};
  d->cinfo.src = &d->source.pub;
  d->progress.pub.progress_monitor = on_progress;
  d->cinfo.progress = &d->progress.pub;
  if (!start(*d)) return *d->failure;
  return std::unique_ptr<JpegRows>(new JpegRows(std::move(d)));
}

JpegRows::JpegRows(std::unique_ptr<Decoding> decoding) : d_(std::move(decoding)) {}

JpegRows::~JpegRows() = default;

// The image's size, not output_width and output_height, which only libjpeg's decompression sets:
// nothing is scaled.
std::uint32_t JpegRows::width() const { return d_->cinfo.image_width; }
std::uint32_t JpegRows::height() const { return d_->cinfo.image_height; }
PixelFormat JpegRows::format() const { return d_->format; }
bool JpegRows::own_color_step() const { return d_->raw.has_value(); }
bool JpegRows::own_scan_decoder() const { return d_->raw && d_->raw->own_scan(); }

void JpegRows::whole_image_follows() {
  if (d_->choice_pending) d_->scan_decoder = JpegScanDecoder::Libjpeg;
}

Outcome<Done> JpegRows::read(std::byte* out, std::size_t stride, std::uint32_t count) {
  if (d_->failure) return *d_->failure;
  const std::uint32_t done = d_->raw ? d_->raw->rows_read() : d_->cinfo.output_scanline;
  if (count > d_->cinfo.image_height - done) {
    d_->failure = fail("rows past the end of the JPEG image were asked for");
    return *d_->failure;
  }
  if (!read_rows(*d_, out, stride, count)) return *d_->failure;
  return Done{};
}

}  // namespace orvandel::imaging
