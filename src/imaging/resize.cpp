/*
 * Resizes an image with Lanczos3 in its own sample type. After a memory check it builds one filter
 * bank per axis. For each output row, the vertical pass blends the source rows that row draws on
 * into one float row at the source width, and the horizontal pass turns that into the output row.
 * Empty targets succeed at once, while empty sources and budget or allocation failures return
 * errors.
 */
#include "imaging/resize.h"

#include <new>
#include <string>
#include <vector>

#include "imaging/filter_bank.h"
#include "imaging/resize_kernels.h"

namespace orvandel::imaging {
namespace {

// Bytes the resize will hold besides the source, or nothing when that passes the budget; the
// sum is built by division so that no product of 32-bit sizes can wrap.
bool fits_budget(const Image& source, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t budget = kDecodeBudgetBytes;
  const std::uint64_t pixel = source.format.bytes_per_pixel();
  // height is nonzero here because the caller returns first on a zero target; with a budget of
  // 536870912, height 1000 and 4-byte pixels the limit is 134217, so width 134218 fails before any
  // product is formed.
  if (std::uint64_t{width} > budget / height / pixel) return false;
  std::uint64_t used = std::uint64_t{width} * height * pixel;
  // Each bank entry is charged a float weight and two 32-bit indices, which is 12 bytes per output
  // index per tap.
  const std::uint64_t tables = (std::uint64_t{width} * max_filter_taps(source.width, width) +
                                std::uint64_t{height} * max_filter_taps(source.height, height)) *
                               (sizeof(float) + 2 * sizeof(std::uint32_t));
  const std::uint64_t row =
      (std::uint64_t{source.width} * source.format.channels + kRowSlack) * sizeof(float);
  used += tables + row;
  return used <= budget;
}

template <class T>
void resample(const Image& source, const FilterBank& vertical, const FilterBank& horizontal,
              Image& target) {
  const unsigned channels = source.format.channels;
  const std::size_t stride = std::size_t{source.width} * channels;
  // Starts at zero, slack included; this one row is reused for every output row.
  std::vector<float> row(stride + kRowSlack, 0.0f);
  const auto* in = reinterpret_cast<const T*>(source.pixels.data());
  auto* out = reinterpret_cast<T*>(target.pixels.data());
  const std::size_t out_stride = std::size_t{target.width} * channels;
  for (std::uint32_t y = 0; y < target.height; ++y) {
    // Row y's weights start at y times the bank's stride.
    const float* w = &vertical.weights[std::size_t{y} * vertical.taps];
    vertical_pass(in + vertical.first[y] * stride, stride, w, vertical.count[y], stride,
                  row.data());
    horizontal_pass(row.data(), horizontal, channels, out + y * out_stride);
  }
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

Outcome<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height) {
  Image target;
  target.width = width;
  target.height = height;
  target.format = source.format;
  // This is checked before the source, so a zero target succeeds even for an empty source.
  if (width == 0 || height == 0) return target;
  if (source.width == 0 || source.height == 0) {
    return fail("cannot resize an image without pixels to " + size_text(width, height));
  }
  if (!fits_budget(source, width, height)) {
    return fail("resizing to " + size_text(width, height) +
                " pixels needs more memory than the 512 MiB an image may use");
  }
  // A failed allocation in the banks, the target pixels or the float row becomes an error outcome.
  try {
    const FilterBank vertical = make_filter_bank(source.height, height);
    const FilterBank horizontal = make_filter_bank(source.width, width);
    target.pixels.resize(target.row_bytes() * height);
    switch (source.format.sample) {
      case SampleType::U8:
        resample<std::uint8_t>(source, vertical, horizontal, target);
        break;
      case SampleType::U16:
        resample<std::uint16_t>(source, vertical, horizontal, target);
        break;
      case SampleType::F32:
        resample<float>(source, vertical, horizontal, target);
        break;
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory while resizing to " + size_text(width, height) + " pixels");
  }
  return target;
}

}  // namespace orvandel::imaging
