// A test binary run as if on a lesser processor: ORVANDEL_TEST_TARGETS names a Highway target
// (AVX2, SSE4, ...), and only it and the targets below it that the processor supports are then
// supported, for the per-target tests and for the dispatch every other test goes through.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::int64_t restricted_targets() {
  const char* name = std::getenv("ORVANDEL_TEST_TARGETS");
  if (name == nullptr || *name == '\0') return 0;
  const std::int64_t supported = hwy::SupportedTargets();
  for (std::int64_t bit = 1; bit != 0 && bit <= supported; bit <<= 1) {
    // Targets that are better have lower bits: the named one and those above it are kept.
    if ((supported & bit) != 0 && std::strcmp(hwy::TargetName(bit), name) == 0)
      return supported & ~(bit - 1);
  }
  std::fprintf(stderr, "ORVANDEL_TEST_TARGETS=%s: not a target this processor supports\n", name);
  std::exit(2);
}

const std::int64_t kRestricted = restricted_targets();

// Each test starts with the restriction again: the per-target tests lift any on their way out.
class Restrict : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    hwy::SetSupportedTargetsForTest(kRestricted);
  }
};

[[maybe_unused]] const bool kInstalled = [] {
  if (kRestricted == 0) return false;
  hwy::SetSupportedTargetsForTest(kRestricted);
  testing::UnitTest::GetInstance()->listeners().Append(new Restrict);
  return true;
}();

}  // namespace
