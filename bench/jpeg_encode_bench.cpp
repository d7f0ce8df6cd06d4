// The JPEG encoder alone against libjpeg on the same decoded pixels: encodes into memory,
// alternating the two, and prints the median time of each and their ratio, with the Highway
// target the own encoder ran on.
//   usage: jpeg_encode_bench [--targets NAME] FILE QUALITY ROUNDS
// --targets AVX2 runs the own encoder as on a processor with no better target (targets_flag.h);
// libjpeg is not affected.
#include <hwy/targets.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/decode/decode.h"
#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_own.h"
#include "targets_flag.h"

namespace {

using orvandel::imaging::ByteSink;
using orvandel::imaging::Image;

// Keeps the bytes of one encode in a buffer reused by the next, so that no page faults are
// timed.
class ReusedSink final : public ByteSink {
 public:
  orvandel::Outcome<orvandel::Done> write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return orvandel::Done{};
  }
  void clear() { bytes_.clear(); }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::byte> bytes_;
};

double seconds(orvandel::Outcome<orvandel::Done> (*encode)(const Image&, int, ByteSink&),
               const Image& image, int quality, ReusedSink& sink) {
  sink.clear();
  const auto start = std::chrono::steady_clock::now();
  if (!encode(image, quality, sink)) std::exit(1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  orvandel::bench::apply_targets_flag(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s [--targets NAME] FILE QUALITY ROUNDS\n", argv[0]);
    return 2;
  }
  auto decoded = orvandel::imaging::decode_file(argv[1]);
  if (!decoded) {
    std::fprintf(stderr, "%s\n", decoded.error().c_str());
    return 1;
  }
  const Image image = std::move(decoded.value());
  const int quality = std::atoi(argv[2]);
  const int rounds = std::max(1, std::atoi(argv[3]));
  ReusedSink sink;
  std::vector<double> ours, libjpeg;
  for (int i = 0; i < rounds; ++i) {
    libjpeg.push_back(seconds(orvandel::imaging::encode_jpeg_libjpeg, image, quality, sink));
    ours.push_back(seconds(orvandel::imaging::encode_jpeg_own, image, quality, sink));
  }
  std::printf("%ux%u q%d: %zu bytes; libjpeg %.2f ms, ours (%s) %.2f ms, ours/libjpeg %.3f\n",
              image.width, image.height, quality, sink.size(), median(libjpeg) * 1e3,
              hwy::TargetName(orvandel::imaging::jpeg_own_encoder_target()), median(ours) * 1e3,
              median(ours) / median(libjpeg));
  return 0;
}
