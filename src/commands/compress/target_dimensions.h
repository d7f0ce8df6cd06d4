#pragma once
// The size an item is written at, from the decoded size and the item's width, height and
// keep_aspect. Arithmetic is single-precision float throughout, as the results must match it.
#include <cstdint>
#include <optional>
#include <utility>

namespace orvandel {

struct Dimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

Dimensions target_dimensions(Dimensions source, std::optional<std::uint32_t> width,
                             std::optional<std::uint32_t> height, bool keep_aspect);

// Nearest integer with halves away from zero, saturated to 0..4294967295 (NaN gives 0).
std::uint32_t nearest_u32(float value);

}  // namespace orvandel
