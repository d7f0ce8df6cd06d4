// The Netpbm family (P1-P7: PBM, PGM, PPM in ASCII and binary, PAM), written here: stb_image
// reads only binary PGM/PPM, does not scale a maxval other than 255/65535 and hands back
// uninitialised pixels for a short file. Samples are scaled to the full 8- or 16-bit range.
#include <cstring>
#include <optional>
#include <string_view>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "Netpbm";

// A read position over the bytes; peek and here do not check the end, so callers test at_end or
// remaining first.
class Cursor {
 public:
  explicit Cursor(Bytes bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ >= bytes_.size(); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  const std::uint8_t* here() const { return bytes_.data() + pos_; }
  std::uint8_t peek() const { return bytes_[pos_]; }
  void advance(std::size_t n) { pos_ += n; }

  static bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // Whitespace and '#' comments, which run to the end of their line.
  void skip_blank() {
    // A comment ends at '\n' or '\r'; that character is then skipped as whitespace on the next
    // turn.
    while (!at_end()) {
      if (peek() == '#') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++pos_;
      } else if (is_space(peek())) {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // A decimal number after optional blanks; none when there is no digit or it passes 2^32-1.
  std::optional<std::uint32_t> number() {
    skip_blank();
    if (at_end() || peek() < '0' || peek() > '9') return std::nullopt;
    std::uint64_t value = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (peek() - '0');
      // Checked after each digit, so the value stays far below the 64-bit limit before the next
      // multiply.
      if (value > UINT32_MAX) return std::nullopt;
      ++pos_;
    }
    return static_cast<std::uint32_t>(value);
  }

  // A run of non-blank characters (a PAM header word).
  std::string_view word() {
    // Empty at the end of the data, which read_pam_header takes as a missing ENDHDR.
    skip_blank();
    const std::size_t start = pos_;
    while (!at_end() && !is_space(peek())) ++pos_;
    return {reinterpret_cast<const char*>(bytes_.data() + start), pos_ - start};
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

// The defaults of depth 1 and maxval 1 are what PBM keeps, since its header has no maximum value.
struct Header {
  char kind = 0;  // '1' to '7'
  std::uint32_t width = 0, height = 0, depth = 1, maxval = 1;
};

// Reads keyword and number pairs until ENDHDR; TUPLTYPE's text is skipped to the end of its line,
// a repeated key keeps its last value and all four numeric keys must appear.
Outcome<Header> read_pam_header(Cursor& in) {
  Header h{'7'};
  bool have[4] = {};
  for (;;) {
    const std::string_view key = in.word();
    if (key.empty()) return corrupt_image(kName, "the PAM header has no ENDHDR");
    if (key == "ENDHDR") break;
    if (key == "TUPLTYPE") {
      while (!in.at_end() && in.peek() != '\n') in.advance(1);
      continue;
    }
    std::uint32_t* field = key == "WIDTH"    ? &h.width
                           : key == "HEIGHT" ? &h.height
                           : key == "DEPTH"  ? &h.depth
                           : key == "MAXVAL" ? &h.maxval
                                             : nullptr;
    if (field == nullptr) return corrupt_image(kName, "unknown PAM header line");
    auto value = in.number();
    if (!value) return corrupt_image(kName, "invalid number in the header");
    *field = *value;
    // Marks which of WIDTH, HEIGHT, DEPTH, MAXVAL has been seen, in that order.
    have[field == &h.width ? 0 : field == &h.height ? 1 : field == &h.depth ? 2 : 3] = true;
  }
  if (!have[0] || !have[1] || !have[2] || !have[3]) {
    return corrupt_image(kName, "the PAM header lacks WIDTH, HEIGHT, DEPTH or MAXVAL");
  }
  // The depth becomes the image's channel count, so only 1 to 4 are accepted.
  if (h.depth < 1 || h.depth > 4) return unsupported_feature(kName, "a depth other than 1 to 4");
  // ENDHDR ends its line; the samples start after the newline.
  while (!in.at_end() && in.peek() != '\n') in.advance(1);
  // Steps over the newline itself, when the data does not end first.
  in.advance(in.at_end() ? 0 : 1);
  return h;
}

Outcome<Header> read_header(Cursor& in) {
  if (in.remaining() < 2 || in.peek() != 'P')
    return corrupt_image(kName, "missing Netpbm signature");
  in.advance(1);
  const char kind = static_cast<char>(in.peek());
  in.advance(1);
  if (kind < '1' || kind > '7') return corrupt_image(kName, "unknown Netpbm kind");
  // PAM has its own keyword header; the other kinds are read below.
  if (kind == '7') return read_pam_header(in);

  Header h{kind};
  auto width = in.number(), height = in.number();
  if (!width || !height) return corrupt_image(kName, "invalid dimensions in the header");
  h.width = *width;
  h.height = *height;
  // Only PPM (P3, P6) has three channels; PBM and PGM have one.
  h.depth = kind == '3' || kind == '6' ? 3 : 1;
  if (kind != '1' && kind != '4') {
    auto maxval = in.number();
    if (!maxval) return corrupt_image(kName, "invalid maximum value in the header");
    h.maxval = *maxval;
  }
  // Binary samples follow exactly one blank after the last header number.
  if (kind >= '4') {
    // Example: in "P5 2 2 255\n" the single '\n' is consumed; any further blank would already be
    // sample data.
    if (in.at_end() || !Cursor::is_space(in.peek()))
      return corrupt_image(kName, "the data ends early");
    in.advance(1);
  }
  return h;
}

// Writes samples scaled from 0..maxval to the full range of the image's sample type.
class SampleWriter {
 public:
  SampleWriter(Image& image, std::uint32_t maxval)
      : out_(image.pixels.data()), wide_(image.format.sample == SampleType::U16), maxval_(maxval) {}

  // Rounds to nearest by adding half of maxval: maxval 15 at 8 bits maps 7 to (7 * 255 + 7) / 15 =
  // 119, and 15 to 255.
  bool put(std::uint32_t value) {
    if (value > maxval_) return false;
    const std::uint32_t full = wide_ ? 65535 : 255;
    const auto scaled =
        maxval_ == full
            ? value
            : static_cast<std::uint32_t>((std::uint64_t{value} * full + maxval_ / 2) / maxval_);
    if (wide_) {
      const auto sample = static_cast<std::uint16_t>(scaled);
      // Copied in native byte order, through memcpy so the possibly unaligned address is never
      // read as a 16-bit value.
      std::memcpy(out_, &sample, 2);
      out_ += 2;
    } else {
      *out_++ = static_cast<std::byte>(scaled);
    }
    return true;
  }

 private:
  std::byte* out_;
  bool wide_;
  std::uint32_t maxval_;
};

// Writes one 8-bit sample a pixel, 0 or 255; ASCII bits are read a character at a time, so "0110"
// without spaces gives four pixels.
Outcome<Done> read_bitmap(Cursor& in, const Header& h, Image& image, bool ascii) {
  // In PBM a set bit is black.
  std::byte* out = image.pixels.data();
  if (ascii) {
    for (std::uint64_t i = 0, n = std::uint64_t{h.width} * h.height; i < n; ++i) {
      in.skip_blank();
      if (in.at_end() || (in.peek() != '0' && in.peek() != '1')) {
        return corrupt_image(kName, in.at_end() ? "the data ends early" : "invalid bit");
      }
      *out++ = in.peek() == '1' ? std::byte{0} : std::byte{255};
      in.advance(1);
    }
    return Done{};
  }
  // Binary rows are padded to whole bytes: 10 pixels take 2 bytes and the last 6 bits are ignored.
  const std::size_t row_bytes = (std::size_t{h.width} + 7) / 8;
  if (in.remaining() / row_bytes < h.height) return corrupt_image(kName, "the data ends early");
  for (std::uint32_t y = 0; y < h.height; ++y, in.advance(row_bytes)) {
    const std::uint8_t* row = in.here();
    for (std::uint32_t x = 0; x < h.width; ++x) {
      *out++ = (row[x / 8] >> (7 - x % 8) & 1) != 0 ? std::byte{0} : std::byte{255};
    }
  }
  return Done{};
}

Outcome<Done> read_samples(Cursor& in, const Header& h, Image& image, bool ascii) {
  SampleWriter writer(image, h.maxval);
  const std::uint64_t count = std::uint64_t{h.width} * h.height * h.depth;
  // A maximum above 255 means two bytes a sample, most significant first.
  const std::size_t sample_bytes = h.maxval > 255 ? 2 : 1;
  // Only binary data can be measured ahead; ASCII numbers vary in length and are checked one by
  // one.
  if (!ascii && in.remaining() / sample_bytes < count)
    return corrupt_image(kName, "the data ends early");
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t value;
    if (ascii) {
      auto number = in.number();
      if (!number)
        return corrupt_image(kName, in.at_end() ? "the data ends early" : "invalid sample");
      value = *number;
    } else {
      const std::uint8_t* p = in.here();
      value = sample_bytes == 2 ? std::uint32_t{p[0]} << 8 | p[1] : p[0];
      in.advance(sample_bytes);
    }
    // Also scales the value and moves the output on by one sample.
    if (!writer.put(value)) return corrupt_image(kName, "a sample exceeds the maximum value");
  }
  return Done{};
}

}  // namespace

Outcome<Image> decode_netpbm(Bytes bytes) {
  Cursor in(bytes);
  auto header = read_header(in);
  if (!header) return fail(header.error());
  const Header& h = header.value();
  // Zero would divide in SampleWriter, and above 65535 would not fit the 16-bit samples.
  if (h.maxval == 0 || h.maxval > 65535)
    return corrupt_image(kName, "the maximum value is not 1 to 65535");
  // maxval picks the sample width and depth the channel count.
  const PixelFormat format{h.maxval > 255 ? SampleType::U16 : SampleType::U8,
                           static_cast<std::uint8_t>(h.depth)};
  if (!fits_budget(h.width, h.height, format.bytes_per_pixel()))
    return too_large(h.width, h.height, kName);
  // Every sample takes at least one byte, also in ASCII: a short file is refused before allocating.
  const bool ascii = h.kind <= '3';
  const std::uint64_t samples = std::uint64_t{h.width} * h.height * h.depth;
  // Examples: P4 10x3 needs (10 + 7) / 8 * 3 = 6 bytes, P5 4x4 with maxval 1000 needs 32, P2 4x4
  // at least 16, one digit each.
  const std::uint64_t least = h.kind == '4' ? (std::uint64_t{h.width} + 7) / 8 * h.height
                              : ascii       ? samples
                                            : samples * (h.maxval > 255 ? 2 : 1);
  if (in.remaining() < least) return corrupt_image(kName, "the data ends early");
  auto image = allocate_image(h.width, h.height, format, kName, {.also_held = bytes.size()});
  if (!image) return image;
  // PBM goes to read_bitmap; PGM, PPM and PAM go to read_samples.
  auto read = h.kind == '1' || h.kind == '4' ? read_bitmap(in, h, image.value(), ascii)
                                             : read_samples(in, h, image.value(), ascii);
  if (!read) return fail(read.error());
  return image;
}

}  // namespace orvandel::imaging
