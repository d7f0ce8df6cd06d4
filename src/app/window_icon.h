#pragma once
// The default window icon, decoded when the program is built (tools/decode_icon).
#include <array>
#include <cstdint>
#include <span>

namespace orvandel {

inline constexpr unsigned kWindowIconSide = 32;
inline constexpr std::size_t kWindowIconBytes = kWindowIconSide * kWindowIconSide * 4;

extern const std::array<std::uint8_t, kWindowIconBytes> kDefaultWindowIconPixels;

// Raw 8-bit RGBA, rows top to bottom; refers to the compiled-in bytes.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  unsigned width = 0;
  unsigned height = 0;
};

}  // namespace orvandel
