// The PNG row kernels on every vector target this processor runs, one thread: undoing the filters
// of a file's rows with runs of Paeth rows grouped and one row at a time (which one each target
// uses is marked), and the encoder's choice of filter for every row of the decoded image. Rounds
// are interleaved over targets and modes; the figures are medians.
//   usage: png_rows_bench FILE.png [ROUNDS]   (8-bit RGB or RGBA, not interlaced)
#include <hwy/targets.h>
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode/png/png_unfilter.h"
#include "imaging/encode/png/png_filter.h"

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct FilteredImage {
  std::uint32_t width = 0, height = 0;
  unsigned channels = 0;
  std::vector<std::uint8_t> rows;  // each after its filter type
};

// The file's rows as inflated, before their filters are undone; exits on any other layout.
FilteredImage read_filtered(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> file(std::istreambuf_iterator<char>(in), {});
  FilteredImage image;
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const std::uint32_t length = be32(&file[at]);
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const std::uint8_t* data = &file[at + 8];
    if (type == "IHDR") {
      image.width = be32(data);
      image.height = be32(data + 4);
      image.channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
      if (data[8] != 8 || data[12] != 0) image.channels = 0;
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data, data + length);
    }
    at += 12 + std::size_t{length};
  }
  if (image.channels == 0) {
    std::fprintf(stderr, "%s: not an 8-bit RGB or RGBA PNG without interlacing\n", path);
    std::exit(2);
  }
  image.rows.resize(std::size_t{image.height} * (std::size_t{image.width} * image.channels + 1));
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  const auto result = libdeflate_zlib_decompress(inflater, compressed.data(), compressed.size(),
                                                 image.rows.data(), image.rows.size(), nullptr);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS) {
    std::fprintf(stderr, "%s: the image data does not inflate\n", path);
    std::exit(2);
  }
  return image;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvandel::imaging;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.png [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const FilteredImage image = read_filtered(argv[1]);
  const std::size_t row_bytes = std::size_t{image.width} * image.channels;
  std::size_t paeth_rows = 0;
  for (std::size_t y = 0; y < image.height; ++y) paeth_rows += image.rows[y * (row_bytes + 1)] == 4;
  std::printf("%s: %u x %u, %u channels, %zu of %u rows Paeth\n", argv[1], image.width,
              image.height, image.channels, paeth_rows, image.height);

  // The plain image, for the encoder's filters: RGBA rows after four zero bytes.
  std::vector<std::uint8_t> plain = image.rows;
  unfilter_rows_in_place(plain.data(), image.height, row_bytes, image.channels);
  const std::size_t length = std::size_t{image.width} * 4;
  std::vector<std::uint8_t> rgba(image.height * (length + 4), 0), scratch(4 * length),
      filtered(length + 1), work(image.rows.size());
  for (std::size_t y = 0; y < image.height; ++y) {
    for (std::size_t x = 0; x < image.width; ++x) {
      std::uint8_t* to = &rgba[y * (length + 4) + 4 + 4 * x];
      std::memcpy(to, &plain[y * row_bytes + x * image.channels], image.channels);
      if (image.channels == 3) to[3] = 255;
    }
  }
  const std::vector<std::uint8_t> zero_row(length + 4, 0);

  const std::vector<std::int64_t> targets = hwy::SupportedAndGeneratedTargets();
  // Per target: one row at a time, grouped, filtering.
  std::vector<std::vector<double>> times(3 * targets.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t t = 0; t < targets.size(); ++t) {
      hwy::SetSupportedTargetsForTest(targets[t]);
      for (int grouped = 0; grouped < 2; ++grouped) {
        std::memcpy(work.data(), image.rows.data(), work.size());
        const auto start = std::chrono::steady_clock::now();
        unfilter_rows_in_place(work.data(), image.height, row_bytes, image.channels, grouped == 1);
        times[3 * t + grouped].push_back(seconds_since(start));
        if (std::memcmp(work.data(), plain.data(), image.height * row_bytes) != 0) {
          std::fprintf(stderr, "%s: pixels differ\n", hwy::TargetName(targets[t]));
          return 1;
        }
      }
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t y = 0; y < image.height; ++y) {
        const std::uint8_t* above =
            y == 0 ? zero_row.data() + 4 : &rgba[(y - 1) * (length + 4) + 4];
        filter_png_row(&rgba[y * (length + 4) + 4], above, length, 4, scratch.data(),
                       filtered.data());
      }
      times[3 * t + 2].push_back(seconds_since(start));
    }
  }
  std::printf("median of %d rounds, ms    unfilter: one row at a time   grouped   filter (RGBA)\n",
              rounds);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    hwy::SetSupportedTargetsForTest(targets[t]);
    const bool uses_groups = paeth_rows_grouped();
    std::printf("%-8s %38.2f%s %9.2f%s %15.2f\n", hwy::TargetName(targets[t]),
                1e3 * median(times[3 * t]), uses_groups ? " " : "*", 1e3 * median(times[3 * t + 1]),
                uses_groups ? "*" : " ", 1e3 * median(times[3 * t + 2]));
  }
  hwy::SetSupportedTargetsForTest(0);
  std::printf("(* the mode the target uses)\n");
  return 0;
}
