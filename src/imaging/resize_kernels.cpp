#include "imaging/resize_kernels.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// The same loops are compiled twice, for AVX2+FMA and for the baseline, and picked at load time:
// the program must run on any x86-64 yet use the wide units where they exist.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANDEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVANDEL_VECTOR_CLONES
#endif

// Eight-lane helpers are always inlined, so the baseline clone passes no such vector by value.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvandel::imaging {
namespace {

using v8f = float __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
using v8u8 = std::uint8_t __attribute__((vector_size(8)));
using v8u16 = std::uint16_t __attribute__((vector_size(16)));

template <class T>
[[gnu::always_inline]] inline v8f load8(const T* p) {
  if constexpr (std::is_same_v<T, float>) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else if constexpr (std::is_same_v<T, std::uint8_t>) {
    v8u8 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v8f);
  } else {
    v8u16 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, v8f);
  }
}

[[gnu::always_inline]] inline void store8(float* p, v8f v) { std::memcpy(p, &v, sizeof v); }

// Four blocks of eight accumulators stay in registers across all taps, so each output sample is
// written once and each source sample read once per tap.
template <class T>
[[gnu::always_inline]] inline void vertical(const T* rows, std::size_t stride, const float* w,
                                            std::uint32_t n, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    v8f a0{}, a1{}, a2{}, a3{};
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) {
      const v8f wk = v8f{} + w[k];
      a0 += wk * load8(p);
      a1 += wk * load8(p + 8);
      a2 += wk * load8(p + 16);
      a3 += wk * load8(p + 24);
    }
    store8(out + i, a0);
    store8(out + i + 8, a1);
    store8(out + i + 16, a2);
    store8(out + i + 24, a3);
  }
  for (; i + 8 <= count; i += 8) {
    v8f a{};
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) a += (v8f{} + w[k]) * load8(p);
    store8(out + i, a);
  }
  for (; i < count; ++i) {
    float a = 0.0f;
    const T* p = rows + i;
    for (std::uint32_t k = 0; k < n; ++k, p += stride) a += w[k] * static_cast<float>(*p);
    out[i] = a;
  }
}

template <class T>
[[gnu::always_inline]] inline T quantize(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    constexpr float top = std::numeric_limits<T>::max();
    return static_cast<T>(std::clamp(v + 0.5f, 0.0f, top));
  }
}

// Each pixel's channels ride in one four-lane vector; lanes past `C` carry the next pixel's
// samples and are thrown away, which is why rows carry spare floats at the end.
template <class T, unsigned C>
[[gnu::always_inline]] inline void horizontal(const float* row, const FilterBank& bank, T* out) {
  const auto width = static_cast<std::uint32_t>(bank.first.size());
  const float* weights = bank.weights.data();
  for (std::uint32_t x = 0; x < width; ++x, weights += bank.taps, out += C) {
    const float* p = row + std::size_t{bank.first[x]} * C;
    const std::uint32_t n = bank.count[x];
    v4f acc{};
    for (std::uint32_t k = 0; k < n; ++k, p += C) {
      v4f v;
      std::memcpy(&v, p, sizeof v);
      acc += v * weights[k];
    }
    for (unsigned c = 0; c < C; ++c) out[c] = quantize<T>(acc[c]);
  }
}

template <class T>
[[gnu::always_inline]] inline void horizontal_any(const float* row, const FilterBank& bank,
                                                  unsigned channels, T* out) {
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

}  // namespace

ORVANDEL_VECTOR_CLONES
void vertical_pass(const std::uint8_t* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out) {
  vertical(rows, stride, w, n, count, out);
}

ORVANDEL_VECTOR_CLONES
void vertical_pass(const std::uint16_t* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out) {
  vertical(rows, stride, w, n, count, out);
}

ORVANDEL_VECTOR_CLONES
void vertical_pass(const float* rows, std::size_t stride, const float* w, std::uint32_t n,
                   std::size_t count, float* out) {
  vertical(rows, stride, w, n, count, out);
}

ORVANDEL_VECTOR_CLONES
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels,
                     std::uint8_t* out) {
  horizontal_any(row, bank, channels, out);
}

ORVANDEL_VECTOR_CLONES
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels,
                     std::uint16_t* out) {
  horizontal_any(row, bank, channels, out);
}

ORVANDEL_VECTOR_CLONES
void horizontal_pass(const float* row, const FilterBank& bank, unsigned channels, float* out) {
  horizontal_any(row, bank, channels, out);
}

}  // namespace orvandel::imaging
