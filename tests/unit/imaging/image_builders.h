/*
 * Builds test images in memory. make_image copies a vector of samples byte for byte into an
 * Image's pixel buffer, and samples_of copies the buffer back out as samples. pattern_u8 fills an
 * 8-bit image with a fixed pattern and passes it through make_image.
 */
#pragma once
// Small images built in memory for the imaging tests.
#include <cstring>
#include <vector>

#include "imaging/image.h"

namespace orvandel::imaging::testing {

template <class T>
Image make_image(std::uint32_t width, std::uint32_t height, SampleType sample,
                 std::uint8_t channels, const std::vector<T>& samples) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = PixelFormat{sample, channels};
  // The buffer size comes from the vector, not from width, height and channels, so callers must
  // pass exactly width*height*channels samples.
  image.pixels.resize(samples.size() * sizeof(T));
  std::memcpy(image.pixels.data(), samples.data(), image.pixels.size());
  return image;
}

template <class T>
std::vector<T> samples_of(const Image& image) {
  std::vector<T> out(image.pixels.size() / sizeof(T));
  std::memcpy(out.data(), image.pixels.data(), image.pixels.size());
  return out;
}

// A deterministic pattern with edges and gradients, 8-bit, any channel count.
inline Image pattern_u8(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  std::vector<std::uint8_t> s(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (std::uint8_t c = 0; c < channels; ++c)
        s[(std::size_t{y} * width + x) * channels + c] =
            static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50 + ((x / 5 + y / 3) % 2) * 90) % 256);
  return make_image(width, height, SampleType::U8, channels, s);
}

}  // namespace orvandel::imaging::testing
