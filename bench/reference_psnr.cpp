// The quality figure of bench/compare.sh: every output against one reference, the source
// resized with Lanczos3 in double precision straight from the definition (no tables, no
// rounding to 8 bits), so that a faster tool is never scored against its own shortcuts.
//   usage: reference_psnr SOURCE WIDTH HEIGHT OUTPUT...   prints "PSNR_dB OUTPUT" per output
// PSNR over every channel of the output (RGB for JPEG, RGBA for PNG), peak 255; in RGBA the
// colour error of a pixel counts as much as the reference pixel is opaque, since the colour under
// a transparent pixel is not seen (tools that premultiply alpha do not keep it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/convert.h"
#include "imaging/decode/decode.h"

namespace {

using orvandel::imaging::Image;

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double pi_x = M_PI * x;
  return 3.0 * std::sin(pi_x) * std::sin(pi_x / 3.0) / (pi_x * pi_x);
}

// One axis: out[o] = sum of in[s] * weight, the kernel widened by the scale when shrinking and
// its weights normalised; edges clamp to the nearest sample.
std::vector<double> resample(const std::vector<double>& in, std::size_t length, std::size_t count,
                             std::size_t stride, std::size_t lines, std::size_t line_stride,
                             std::size_t target) {
  std::vector<double> out(lines * target * count);
  const double scale = static_cast<double>(length) / static_cast<double>(target);
  const double support = 3.0 * std::max(1.0, scale);
  const double stretch = std::max(1.0, scale);
  for (std::size_t o = 0; o < target; ++o) {
    const double centre = (static_cast<double>(o) + 0.5) * scale;
    const auto first = static_cast<long>(std::floor(centre - support));
    const auto last = static_cast<long>(std::ceil(centre + support));
    std::vector<std::pair<std::size_t, double>> taps;
    double total = 0;
    for (long s = first; s <= last; ++s) {
      const double w = lanczos3((static_cast<double>(s) + 0.5 - centre) / stretch);
      if (w == 0.0) continue;
      const long clamped = std::clamp<long>(s, 0, static_cast<long>(length) - 1);
      taps.emplace_back(static_cast<std::size_t>(clamped), w);
      total += w;
    }
    for (std::size_t line = 0; line < lines; ++line) {
      for (std::size_t c = 0; c < count; ++c) {
        double sum = 0;
        for (const auto& [s, w] : taps) sum += in[line * line_stride + s * stride + c] * w;
        out[(line * target + o) * count + c] = sum / total;
      }
    }
  }
  return out;
}

std::vector<double> samples(const Image& image, unsigned channels) {
  std::vector<std::uint8_t> row(std::size_t{image.width} * channels);
  std::vector<double> all;
  all.reserve(row.size() * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (channels == 4) {
      orvandel::imaging::row_to_rgba8(image, y, row.data());
    } else {
      orvandel::imaging::row_to_rgb8(image, y, row.data());
    }
    all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

Image decoded(const char* path) {
  auto image = orvandel::imaging::decode_file(path);
  if (!image) {
    std::fprintf(stderr, "%s: %s\n", path, image.error().c_str());
    std::exit(1);
  }
  return std::move(image.value());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SOURCE WIDTH HEIGHT OUTPUT...\n", argv[0]);
    return 2;
  }
  const Image source = decoded(argv[1]);
  const std::size_t width = std::stoul(argv[2]), height = std::stoul(argv[3]);
  const unsigned channels = source.format.has_alpha() ? 4 : 3;
  std::vector<double> reference = samples(source, channels);
  if (width != source.width || height != source.height) {
    // Along each row first, then along each column of the narrowed image: in exact arithmetic
    // the order does not change the result.
    const std::size_t sw = source.width, sh = source.height;
    reference = resample(reference, sw, channels, channels, sh, sw * channels, width);
    std::vector<double> vertical(width * height * channels);
    for (std::size_t x = 0; x < width; ++x) {
      std::vector<double> column(sh * channels);
      for (std::size_t y = 0; y < sh; ++y)
        for (unsigned c = 0; c < channels; ++c)
          column[y * channels + c] = reference[(y * width + x) * channels + c];
      const auto resized = resample(column, sh, channels, channels, 1, 0, height);
      for (std::size_t y = 0; y < height; ++y)
        for (unsigned c = 0; c < channels; ++c)
          vertical[(y * width + x) * channels + c] = resized[y * channels + c];
    }
    reference = std::move(vertical);
  }
  for (int i = 4; i < argc; ++i) {
    const Image output = decoded(argv[i]);
    if (output.width != width || output.height != height) {
      std::printf("size %ux%u %s\n", output.width, output.height, argv[i]);
      continue;
    }
    const unsigned out_channels = output.format.has_alpha() ? 4 : 3;
    const std::vector<double> got = samples(output, out_channels);
    double squared = 0;
    std::size_t n = 0;
    for (std::size_t p = 0; p < width * height; ++p) {
      for (unsigned c = 0; c < std::min(channels, out_channels); ++c, ++n) {
        const double ref = std::clamp(reference[p * channels + c], 0.0, 255.0);
        const double seen =
            channels == 4 && c < 3 ? std::clamp(reference[p * 4 + 3], 0.0, 255.0) / 255.0 : 1.0;
        const double d = (got[p * out_channels + c] - ref) * seen;
        squared += d * d;
      }
    }
    const double mse = squared / static_cast<double>(n);
    std::printf("%.2f %s\n", 10.0 * std::log10(255.0 * 255.0 / mse), argv[i]);
  }
  return 0;
}
