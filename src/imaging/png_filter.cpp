/*
 * Picks a PNG filter for one row: it builds the Sub, Up, Average and Paeth outputs in four scratch
 * slices, scores each of them and the unfiltered row by the sum of absolute signed byte values,
 * and writes the type byte followed by the cheapest output. A null previous row is treated as a
 * row of zeros, and the first bytes_per_pixel bytes use zero left neighbours, so neither row needs
 * padding in front.
 */
#include "imaging/png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVANDEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVANDEL_VECTOR_CLONES
#endif

namespace orvandel::imaging {
namespace {

enum FilterType : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

[[gnu::always_inline]] inline std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  // The prediction is p = a + b - c, and pa, pb, pc are its distances to a, b and c, with ties
  // going to a, then b; for example a=10, b=20, c=15 gives 5, 5, 0, so c is chosen.
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

[[gnu::always_inline]] inline std::uint32_t cost(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(p[i])));
  return sum;
}

}  // namespace

ORVANDEL_VECTOR_CLONES
void filter_png_row(const std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                    unsigned bytes_per_pixel, std::uint8_t* scratch, std::uint8_t* out) {
  const std::size_t bpp = bytes_per_pixel;
  std::uint8_t* sub = scratch;
  std::uint8_t* up = scratch + length;
  std::uint8_t* average = scratch + 2 * length;
  std::uint8_t* best_paeth = scratch + 3 * length;
  // The first pixel has no left neighbour, so a = c = 0: Sub is the row itself and Average
  // subtracts only b/2.
  for (std::size_t i = 0; i < bpp && i < length; ++i) {
    const int b = previous ? previous[i] : 0;
    sub[i] = row[i];
    up[i] = static_cast<std::uint8_t>(row[i] - b);
    average[i] = static_cast<std::uint8_t>(row[i] - (b >> 1));
    best_paeth[i] = static_cast<std::uint8_t>(row[i] - b);  // a = c = 0 gives b
  }
  if (previous) {
    for (std::size_t i = bpp; i < length; ++i) {
      const int a = row[i - bpp], b = previous[i], c = previous[i - bpp];
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      up[i] = static_cast<std::uint8_t>(row[i] - b);
      average[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
      best_paeth[i] = static_cast<std::uint8_t>(row[i] - paeth(a, b, c));
    }
  } else {
    // Without a row above, Up equals None and Paeth equals Sub; only three candidates differ.
    for (std::size_t i = bpp; i < length; ++i) {
      const int a = row[i - bpp];
      sub[i] = static_cast<std::uint8_t>(row[i] - a);
      up[i] = row[i];
      average[i] = static_cast<std::uint8_t>(row[i] - (a >> 1));
      best_paeth[i] = sub[i];
    }
  }
  const std::uint8_t* candidates[] = {row, sub, up, average, best_paeth};
  std::uint8_t chosen = kNone;
  std::uint32_t lowest = cost(row, length);
  // The comparison is strict, so ties keep the lower type; the candidates are indexed by filter
  // type, with None being the row itself.
  for (std::uint8_t type = kSub; type <= kPaeth; ++type) {
    const std::uint32_t c = cost(candidates[type], length);
    if (c < lowest) {
      lowest = c;
      chosen = type;
    }
  }
  out[0] = chosen;
  std::memcpy(out + 1, candidates[chosen], length);
}

}  // namespace orvandel::imaging
