#include "imaging/resize/resize_kernels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace orvandel::imaging {
namespace {

using v4f = float __attribute__((vector_size(16)));

template <class T>
void vertical(const T* rows, std::size_t stride, const float* w, std::uint32_t n, std::size_t count,
              float* out) {
  std::fill(out, out + count, 0.0f);
  for (std::uint32_t k = 0; k < n; ++k) {
    const T* row = rows + k * stride;
    const float wk = w[k];
    for (std::size_t i = 0; i < count; ++i) out[i] += wk * static_cast<float>(row[i]);
  }
}

template <class T>
T quantize(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float top = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(v + 0.5f, 0.0f, top));
  }
}

template <class T, unsigned C>
void horizontal(const float* row, const FilterBank& bank, T* out) {
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  const float* weights = bank.weights.data();
  for (std::uint32_t x = 0; x < width; ++x, weights += bank.taps, out += C) {
    const float* p = row + std::size_t{bank.first[x]} * 4;
    const std::uint32_t n = bank.count[x];
    v4f acc{};
    for (std::uint32_t k = 0; k < n; ++k) {
      v4f v;
      std::memcpy(&v, p + 4 * k, sizeof v);
      acc += v * weights[k];
    }
    for (unsigned c = 0; c < C; ++c) out[c] = quantize<T>(acc[c]);
  }
}

template <class T>
void horizontal_any(const float* row, const FilterBank& bank, unsigned channels, T* out) {
  switch (channels) {
    case 1:
      return horizontal<T, 1>(row, bank, out);
    case 2:
      return horizontal<T, 2>(row, bank, out);
    case 3:
      return horizontal<T, 3>(row, bank, out);
    default:
      return horizontal<T, 4>(row, bank, out);
  }
}

// Each pixel copied as a whole four-float block.
template <unsigned C>
void spread_row(const float* packed, std::size_t width, float* spread) {
  for (std::size_t x = 0; x < width; ++x) std::memcpy(spread + 4 * x, packed + C * x, 16);
}

const ResizeKernels kPortable = {
    vertical<std::uint8_t>,       vertical<std::uint16_t>,       vertical<float>,
    horizontal_any<std::uint8_t>, horizontal_any<std::uint16_t>, horizontal_any<float>,
    spread_to_four_lanes};

}  // namespace

void spread_to_four_lanes(const float* packed, unsigned channels, std::size_t width,
                          float* spread) {
  if (channels == 1) return spread_row<1>(packed, width, spread);
  if (channels == 2) return spread_row<2>(packed, width, spread);
  spread_row<3>(packed, width, spread);
}

const ResizeKernels& portable_resize_kernels() { return kPortable; }

const ResizeKernels& best_resize_kernels() {
  static const ResizeKernels* best =
      avx512_resize_kernels() ? avx512_resize_kernels() : avx2_resize_kernels();
  return best ? *best : kPortable;
}

}  // namespace orvandel::imaging
