// The own baseline scan decoder against libjpeg's on any bytes: the same failure at the same
// step, or the same rows. The first byte picks how many rows each read asks for, as the
// resampler's window varies it, and the best vector target the own decoder may run on, so that
// every target's inverse DCT and colour kernels meet the damaged data.
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "imaging/decode/byte_source.h"
#include "imaging/decode/jpeg/jpeg_rows.h"

namespace {

using orvandel::imaging::JpegRows;
using orvandel::imaging::JpegScanDecoder;
using orvandel::imaging::MemorySource;

struct Result {
  bool opened = false;
  std::string failure;
  std::vector<std::byte> rows;
  bool operator==(const Result&) const = default;
};

Result decode(std::span<const std::uint8_t> bytes, JpegScanDecoder decoder, std::uint32_t batch) {
  Result result;
  MemorySource source(bytes);
  auto opened = JpegRows::open(source, decoder);
  if (!opened) {
    result.failure = opened.error();
    return result;
  }
  result.opened = true;
  JpegRows& rows = *opened.value();
  const std::size_t stride = std::size_t{rows.width()} * rows.format().channels;
  result.rows.resize(stride * rows.height());
  for (std::uint32_t at = 0; at < rows.height(); at += batch) {
    const std::uint32_t count = std::min(batch, rows.height() - at);
    if (auto read = rows.read(&result.rows[at * stride], stride, count); !read) {
      result.failure = read.error();
      result.rows.resize(at * stride);
      break;
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint32_t batch = 1 + data[0] % 32;
  // The supported targets from the (data[0] / 32)-th best on, counting round.
  const std::int64_t supported = hwy::SupportedTargets();
  std::int64_t allowed = supported;
  for (int skip = (data[0] / 32) % __builtin_popcountll(static_cast<unsigned long long>(supported));
       skip > 0; --skip) {
    allowed &= allowed - 1;
  }
  hwy::SetSupportedTargetsForTest(allowed);
  const std::span<const std::uint8_t> bytes{data + 1, size - 1};
  const Result own = decode(bytes, JpegScanDecoder::Own, batch);
  const Result libjpeg = decode(bytes, JpegScanDecoder::Libjpeg, batch);
  if (!(own == libjpeg)) {
    std::fprintf(
        stderr,
        "own scan decoder: opened %d, \"%s\", %zu bytes of rows; libjpeg: %d, \"%s\", %zu\n",
        own.opened, own.failure.c_str(), own.rows.size(), libjpeg.opened, libjpeg.failure.c_str(),
        libjpeg.rows.size());
    __builtin_trap();
  }
  return 0;
}
