#pragma once
// A benchmark run as if on a lesser processor: `--targets NAME` (AVX2, SSE4, ...) as the first
// arguments leaves Highway's dispatch only that target and the lesser ones the processor supports.
#include <hwy/targets.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvandel::bench {

// Takes the flag off argc/argv where it is given.
inline void apply_targets_flag(int& argc, char**& argv) {
  if (argc < 3 || std::strcmp(argv[1], "--targets") != 0) return;
  const std::int64_t supported = hwy::SupportedTargets();
  std::int64_t kept = 0;
  for (std::int64_t bit = 1; bit != 0 && bit <= supported; bit <<= 1) {
    // Targets that are better have lower bits.
    if ((supported & bit) != 0 && strcasecmp(hwy::TargetName(bit), argv[2]) == 0)
      kept = supported & ~(bit - 1);
  }
  if (kept == 0) {
    std::fprintf(stderr, "--targets %s: not a target this processor supports\n", argv[2]);
    std::exit(2);
  }
  hwy::SetSupportedTargetsForTest(kept);
  argv[2] = argv[0];
  argv += 2;
  argc -= 2;
}

}  // namespace orvandel::bench
