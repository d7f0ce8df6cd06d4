#pragma once
// The bytes an encoder writes into memory, its failure reported to the test.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging::testing {

inline std::vector<std::byte> encoded(Outcome<Done> (*encode)(const Image&, int, ByteSink&),
                                      const Image& image, int quality) {
  MemorySink sink;
  auto done = encode(image, quality, sink);
  EXPECT_TRUE(done) << (done ? "" : done.error());
  return sink.bytes();
}

}  // namespace orvandel::imaging::testing
