#pragma once
// A decoded image in its own pixel format: interleaved samples, rows top to bottom, no padding.
#include <cstddef>
#include <cstdint>

#include "imaging/memory/buffer_pool.h"

namespace orvandel::imaging {

enum class SampleType : std::uint8_t { U8, U16, F32 };

struct PixelFormat {
  SampleType sample = SampleType::U8;
  std::uint8_t channels = 4;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA

  std::size_t bytes_per_sample() const {
    return sample == SampleType::U8 ? 1 : sample == SampleType::U16 ? 2 : 4;
  }
  std::size_t bytes_per_pixel() const { return bytes_per_sample() * channels; }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  friend bool operator==(const PixelFormat&, const PixelFormat&) = default;
};

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format;
  // Samples in native byte order; U16 and F32 samples are stored as uint16_t / float. Growing
  // the buffer leaves the new bytes uninitialised.
  PooledVector<std::byte> pixels;

  std::size_t row_bytes() const { return std::size_t{width} * format.bytes_per_pixel(); }
};

// Every decoder checks a header's dimensions against this before it allocates pixels.
inline constexpr std::uint64_t kDecodeBudgetBytes = 512ull * 1024 * 1024;

}  // namespace orvandel::imaging
