#include "imaging/resize/resize.h"

#include <algorithm>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/resize/filter_bank.h"
#include "imaging/resize/resize_kernels.h"

namespace orvandel::imaging {
namespace {

// Bytes the resize will hold besides the source, or nothing when that passes the budget; the
// sum is built by division so that no product of 32-bit sizes can wrap.
bool fits_budget(const SourceShape& source, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t budget = kDecodeBudgetBytes;
  const std::uint64_t pixel = source.format.bytes_per_pixel();
  if (std::uint64_t{width} > budget / height / pixel) return false;
  std::uint64_t used = std::uint64_t{width} * height * pixel;
  const std::uint64_t tables = (std::uint64_t{width} * max_filter_taps(source.width, width) +
                                std::uint64_t{height} * max_filter_taps(source.height, height)) *
                               (sizeof(float) + 2 * sizeof(std::uint32_t));
  // The vertical pass's packed row and the horizontal pass's four-lane row with its slack, one
  // of each per row of a group.
  const std::uint64_t row =
      kVerticalGroup *
      (std::uint64_t{source.width} * 8 + 4 * (max_filter_taps(source.width, width) + 4)) *
      sizeof(float);
  used += tables + row;
  return used <= budget;
}

VerticalPass<std::uint8_t> vertical_of(const ResizeKernels& k, const std::uint8_t*) {
  return k.vertical_u8;
}
VerticalPass<std::uint16_t> vertical_of(const ResizeKernels& k, const std::uint16_t*) {
  return k.vertical_u16;
}
VerticalPass<float> vertical_of(const ResizeKernels& k, const float*) { return k.vertical_f32; }
HorizontalPass<std::uint8_t> horizontal_of(const ResizeKernels& k, const std::uint8_t*) {
  return k.horizontal_u8;
}
HorizontalPass<std::uint16_t> horizontal_of(const ResizeKernels& k, const std::uint16_t*) {
  return k.horizontal_u16;
}
HorizontalPass<float> horizontal_of(const ResizeKernels& k, const float*) {
  return k.horizontal_f32;
}

// One float row at the source width, ready for the horizontal pass: rows of fewer than four
// channels are spread to four lanes per pixel first, so that the horizontal pass always handles
// one pixel as one vector. The floats come from the resize's one pooled block, which is not
// zero-filled: only the slack and the spare floats the passes read past the pixels are zeroed,
// every other float is written before it is read.
class FloatRow {
 public:
  static std::size_t spread_floats(std::uint32_t width, const FilterBank& horizontal) {
    return std::size_t{width} * 4 + row_slack(horizontal);
  }
  static std::size_t packed_floats(std::uint32_t width, unsigned channels) {
    return channels == 4 ? 0 : std::size_t{width} * channels + 4;
  }

  FloatRow(std::uint32_t width, unsigned channels, const FilterBank& horizontal,
           SpreadPass spread_pass, float* floats)
      : width_(width),
        spread_pass_(spread_pass),
        channels_(channels),
        spread_(floats),
        packed_(floats + spread_floats(width, horizontal)) {
    std::fill(spread_ + std::size_t{width} * 4, packed_, 0.0f);
    if (channels != 4) std::fill_n(packed_ + std::size_t{width} * channels, 4, 0.0f);
  }

  // Where the vertical pass writes.
  float* vertical_out() { return channels_ == 4 ? spread_ : packed_; }
  // Where a vertical pass that writes the four-lane layout itself writes, and what the
  // horizontal pass then reads.
  float* four_lanes() { return spread_; }

  const float* spread() {
    if (channels_ != 4) spread_pass_(packed_, channels_, width_, spread_);
    return spread_;
  }

 private:
  std::uint32_t width_;
  SpreadPass spread_pass_;
  unsigned channels_;
  float* spread_;
  float* packed_;
};

// Each output row: the vertical pass over the source rows it draws on gives one float row at
// the source width, which the horizontal pass turns into the output row. Where the processor
// has a pass for a group of rows at once, rows go in groups, whose windows share most source
// rows.
template <class T>
Outcome<Done> resample(RowSource& source, const FilterBank& vertical, const FilterBank& horizontal,
                       Image& target) {
  const ResizeKernels& kernels = best_resize_kernels();
  const auto vertical_pass = vertical_of(kernels, static_cast<const T*>(nullptr));
  const auto horizontal_pass = horizontal_of(kernels, static_cast<const T*>(nullptr));
  const unsigned channels = source.format().channels;
  VerticalGroupPass<T> group_pass = nullptr;
  // Whether the group pass writes the four-lane layout itself, so that no spread is needed.
  bool four_lanes = false;
  if constexpr (std::is_same_v<T, std::uint8_t>) {
    group_pass = kernels.vertical_group_u8;
    if (channels == 3 && kernels.vertical_group_rgb_u8 != nullptr) {
      group_pass = kernels.vertical_group_rgb_u8;
      four_lanes = true;
    }
  }
  const std::size_t stride = std::size_t{source.width()} * channels;
  const unsigned row_count = group_pass != nullptr ? kVerticalGroup : 1;
  const std::size_t row_floats = FloatRow::spread_floats(source.width(), horizontal) +
                                 FloatRow::packed_floats(source.width(), channels);
  PooledVector<float> floats(row_count * row_floats);
  std::vector<FloatRow> rows;
  rows.reserve(row_count);
  for (unsigned r = 0; r < row_count; ++r) {
    rows.emplace_back(source.width(), channels, horizontal, kernels.spread,
                      floats.data() + r * row_floats);
  }
  auto* out = reinterpret_cast<T*>(target.pixels.data());
  const std::size_t out_stride = std::size_t{target.width} * channels;
  auto weights = [&](std::uint32_t y) { return &vertical.weights[std::size_t{y} * vertical.taps]; };
  std::uint32_t y = 0;
  if (group_pass != nullptr) {
    for (; y + kVerticalGroup <= target.height; y += kVerticalGroup) {
      std::uint32_t base = vertical.first[y];
      std::uint32_t end = 0;
      for (unsigned g = 0; g < kVerticalGroup; ++g) {
        base = std::min(base, vertical.first[y + g]);
        end = std::max(end, vertical.first[y + g] + vertical.count[y + g]);
      }
      auto in = source.rows(base, end - base);
      if (!in) return fail(in.error());
      VerticalWindows windows;
      for (unsigned g = 0; g < kVerticalGroup; ++g) {
        windows.w[g] = weights(y + g);
        windows.first[g] = vertical.first[y + g] - base;
        windows.n[g] = vertical.count[y + g];
        windows.out[g] = four_lanes ? rows[g].four_lanes() : rows[g].vertical_out();
      }
      group_pass(reinterpret_cast<const T*>(in.value()), stride, windows, stride);
      const float* spread[kVerticalGroup];
      for (unsigned g = 0; g < kVerticalGroup; ++g)
        spread[g] = four_lanes ? rows[g].four_lanes() : rows[g].spread();
      if constexpr (std::is_same_v<T, std::uint8_t>) {
        if (kernels.horizontal_group_u8 != nullptr) {
          for (unsigned h = 0; h < kVerticalGroup; h += kHorizontalGroup) {
            const float* in_rows[kHorizontalGroup];
            T* outs[kHorizontalGroup];
            for (unsigned g = 0; g < kHorizontalGroup; ++g) {
              in_rows[g] = spread[h + g];
              outs[g] = out + (y + h + g) * out_stride;
            }
            kernels.horizontal_group_u8(in_rows, horizontal, channels, outs);
          }
          continue;
        }
      }
      for (unsigned g = 0; g < kVerticalGroup; ++g)
        horizontal_pass(spread[g], horizontal, channels, out + (y + g) * out_stride);
    }
  }
  for (; y < target.height; ++y) {
    auto in = source.rows(vertical.first[y], vertical.count[y]);
    if (!in) return fail(in.error());
    vertical_pass(reinterpret_cast<const T*>(in.value()), stride, weights(y), vertical.count[y],
                  stride, rows[0].vertical_out());
    horizontal_pass(rows[0].spread(), horizontal, channels, out + y * out_stride);
  }
  return source.finish();
}

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

Outcome<Done> resize_fits_budget(const SourceShape& source, std::uint32_t width,
                                 std::uint32_t height) {
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return Done{};
  if (!fits_budget(source, width, height)) {
    return fail("resizing to " + size_text(width, height) +
                " pixels needs more memory than the 512 MiB an image may use");
  }
  return Done{};
}

Outcome<Image> resize_lanczos3(RowSource& source, std::uint32_t width, std::uint32_t height) {
  Image target;
  target.width = width;
  target.height = height;
  target.format = source.format();
  if (width == 0 || height == 0) return target;
  const SourceShape shape{source.width(), source.height(), source.format()};
  if (shape.width == 0 || shape.height == 0) {
    return fail("cannot resize an image without pixels to " + size_text(width, height));
  }
  if (auto fits = resize_fits_budget(shape, width, height); !fits) return fail(fits.error());
  try {
    const auto vertical = shared_filter_bank(shape.height, height);
    const auto horizontal = shared_filter_bank(shape.width, width);
    target.pixels.resize(target.row_bytes() * height);
    Outcome<Done> resampled = Done{};
    switch (shape.format.sample) {
      case SampleType::U8:
        resampled = resample<std::uint8_t>(source, *vertical, *horizontal, target);
        break;
      case SampleType::U16:
        resampled = resample<std::uint16_t>(source, *vertical, *horizontal, target);
        break;
      case SampleType::F32:
        resampled = resample<float>(source, *vertical, *horizontal, target);
        break;
    }
    if (!resampled) return fail(resampled.error());
  } catch (const std::bad_alloc&) {
    return fail("out of memory while resizing to " + size_text(width, height) + " pixels");
  }
  return target;
}

Outcome<Image> resize_lanczos3(const Image& source, std::uint32_t width, std::uint32_t height) {
  ImageRows rows(source);
  return resize_lanczos3(rows, width, height);
}

}  // namespace orvandel::imaging
