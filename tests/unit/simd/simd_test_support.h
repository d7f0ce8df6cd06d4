#pragma once
// Shared by the tests of vector kernels, which run once per target through hwy/tests/hwy_gtest.h.
#include <hwy/highway.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdlib>

namespace orvandel::testing {

// The target Highway's dynamic dispatch picks on this processor among those compiled in: the
// best one it supports. Targets that are better have lower bits.
inline std::int64_t best_supported_target() {
  const std::int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
  return usable & -usable;
}

// Whether exhaustive tables take a sample only (ORVANDEL_TEST_SAMPLE set and not empty), as under
// an emulated processor, where the whole table would take too long.
inline bool sample_only() {
  const char* sample = std::getenv("ORVANDEL_TEST_SAMPLE");
  return sample != nullptr && *sample != '\0';
}

}  // namespace orvandel::testing
