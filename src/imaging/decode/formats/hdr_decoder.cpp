// Radiance HDR (RGBE), written here: stb_image's reader loops for ever on a zero run length or a
// cut file, and no other package reads the format. Decodes to 32-bit float RGB.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "HDR";

class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}
  bool at_end() const { return pos_ >= bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  std::uint8_t byte() { return bytes_[pos_++]; }
  const std::uint8_t* take(std::size_t n) {
    const std::uint8_t* start = bytes_.data() + pos_;
    pos_ += n;
    return start;
  }
  // One header line without its newline; empty at the end of the data too.
  std::string_view line() {
    const std::size_t start = pos_;
    while (!at_end() && bytes_[pos_] != '\n') ++pos_;
    std::string_view text(reinterpret_cast<const char*>(bytes_.data() + start), pos_ - start);
    if (!at_end()) ++pos_;
    return text;
  }

 private:
  Bytes bytes_;
  std::size_t pos_ = 0;
};

// "-Y <height> +X <width>": rows top to bottom, pixels left to right, the only common order.
bool parse_resolution(std::string_view text, std::uint64_t& width, std::uint64_t& height) {
  auto number = [&text](std::uint64_t& out) {
    std::size_t digits = 0;
    out = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && out < (1u << 30)) {
      out = out * 10 + static_cast<std::uint64_t>(text[digits++] - '0');
    }
    text.remove_prefix(digits);
    return digits > 0;
  };
  if (!text.starts_with("-Y ")) return false;
  text.remove_prefix(3);
  if (!number(height) || !text.starts_with(" +X ")) return false;
  text.remove_prefix(4);
  return number(width) && text.empty();
}

void rgbe_to_float(const std::uint8_t* rgbe, float* out) {
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  const float scale = std::ldexp(1.0f, rgbe[3] - (128 + 8));
  for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(rgbe[c]) * scale;
}

// One scanline into `rgbe` (4 bytes a pixel), run-length coded or flat.
Outcome<Done> read_scanline(Reader& in, std::uint64_t width, std::uint8_t* rgbe) {
  const bool may_be_coded = width >= 8 && width < 32768;
  if (may_be_coded && in.remaining() >= 4) {
    const std::uint8_t* head = in.take(0);
    if (head[0] == 2 && head[1] == 2 && (head[2] & 0x80) == 0) {
      in.take(4);
      if ((std::uint64_t{head[2]} << 8 | head[3]) != width) {
        return corrupt_image(kName, "a scanline of the wrong length");
      }
      // Each channel in turn, as runs (count above 128) or literal stretches.
      for (int channel = 0; channel < 4; ++channel) {
        std::uint64_t x = 0;
        while (x < width) {
          if (in.at_end()) return corrupt_image(kName, "the data ends early");
          std::uint64_t count = in.byte();
          const bool run = count > 128;
          if (run) count -= 128;
          if (count == 0 || count > width - x) return corrupt_image(kName, "invalid run length");
          if (in.remaining() < (run ? 1 : count))
            return corrupt_image(kName, "the data ends early");
          if (run) {
            const std::uint8_t value = in.byte();
            for (std::uint64_t i = 0; i < count; ++i) rgbe[(x + i) * 4 + channel] = value;
          } else {
            const std::uint8_t* values = in.take(count);
            for (std::uint64_t i = 0; i < count; ++i) rgbe[(x + i) * 4 + channel] = values[i];
          }
          x += count;
        }
      }
      return Done{};
    }
  }
  if (in.remaining() / 4 < width) return corrupt_image(kName, "the data ends early");
  std::memcpy(rgbe, in.take(width * 4), width * 4);
  return Done{};
}

}  // namespace

Outcome<Image> decode_hdr(Bytes bytes) {
  Reader in(bytes);
  const std::string_view magic = in.line();
  if (magic != "#?RADIANCE" && magic != "#?RGBE")
    return corrupt_image(kName, "missing Radiance signature");
  for (std::string_view line = in.line(); !line.empty(); line = in.line()) {
    if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe") {
      return unsupported_feature(kName, "a pixel format other than RGBE");
    }
  }
  std::uint64_t width = 0, height = 0;
  if (!parse_resolution(in.line(), width, height)) {
    return unsupported_feature(kName, "a resolution line other than -Y <height> +X <width>");
  }
  if (width == 0 || height == 0) return corrupt_image(kName, "the image has no pixels");
  if (!fits_budget(width, height, 12)) return too_large(width, height, kName);
  // A coded scanline takes at least 12 bytes (header and one run per channel), a flat one 4 per
  // pixel.
  if (in.remaining() / height < std::min<std::uint64_t>(12, width * 4)) {
    return corrupt_image(kName, "the data ends early");
  }
  auto image = allocate_image(width, height, PixelFormat{SampleType::F32, 3}, kName,
                              {.also_held = bytes.size()});
  if (!image) return image;
  std::vector<std::uint8_t> rgbe(width * 4);
  auto* out = reinterpret_cast<float*>(image.value().pixels.data());
  for (std::uint64_t y = 0; y < height; ++y) {
    auto row = read_scanline(in, width, rgbe.data());
    if (!row) return fail(row.error());
    for (std::uint64_t x = 0; x < width; ++x, out += 3) rgbe_to_float(&rgbe[x * 4], out);
  }
  return image;
}

}  // namespace orvandel::imaging
