#include "commands/compress/target_dimensions.h"

#include <cmath>

namespace orvandel {

std::uint32_t nearest_u32(float value) {
  const float rounded = std::round(value);
  if (!(rounded > 0.0f)) return 0;  // also NaN
  // 4294967296 is the first float above the range; every float below it converts exactly.
  if (rounded >= 4294967296.0f) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

Dimensions target_dimensions(Dimensions source, std::optional<std::uint32_t> width,
                             std::optional<std::uint32_t> height, bool keep_aspect) {
  const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
  const float sw = f(source.width);
  const float sh = f(source.height);
  if (width && height) {
    if (!keep_aspect) return {*width, *height};
    // fmin is IEEE minNum: a NaN ratio (0 / 0) yields the other one.
    const float r = std::fmin(f(*width) / sw, f(*height) / sh);
    return {nearest_u32(sw * r), nearest_u32(sh * r)};
  }
  if (width) {
    if (!keep_aspect) return {*width, source.height};
    return {*width, nearest_u32(sh * (f(*width) / sw))};
  }
  if (height) {
    if (!keep_aspect) return {source.width, *height};
    return {nearest_u32(sw * (f(*height) / sh)), *height};
  }
  return source;
}

}  // namespace orvandel
