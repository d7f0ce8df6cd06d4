// compress_images' C++ entry over the given files in one call, as the long-lived program makes
// it: bench/compare.sh times a call with 1 + N files against one with a single file, the same way
// it times every peer, so start-up cancels out.
//   usage: compress_bench [--targets NAME,...] FORMAT QUALITY WIDTH HEIGHT KEEP_ASPECT OUT_DIR
//                         FILE...
//   (WIDTH or HEIGHT "-" for absent, KEEP_ASPECT 0 or 1; with --targets the vector kernels choose
//   only among these Highway targets, e.g. avx2 or avx2,sse4, as on a processor without the
//   better ones)
#include <hwy/targets.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/compress/compress_images.h"

namespace {

std::optional<std::uint32_t> dimension(const std::string& text) {
  if (text == "-") return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text));
}

// The Highway targets named in a comma-separated list, or 0 when a name is not one of them.
std::int64_t targets_named(const std::string& list) {
  std::int64_t targets = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, end - start);
    std::int64_t found = 0;
    for (int bit = 0; bit < 63; ++bit) {
      const std::int64_t target = std::int64_t{1} << bit;
      if (strcasecmp(hwy::TargetName(target), name.c_str()) == 0) found = target;
    }
    if (found == 0) return 0;
    targets |= found;
    start = end + 1;
  }
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--targets") {
    const std::int64_t targets = targets_named(argv[2]);
    if (targets == 0 || (targets & ~hwy::SupportedTargets()) != 0) {
      std::fprintf(stderr, "%s: not Highway targets this processor runs\n", argv[2]);
      return 2;
    }
    hwy::SetSupportedTargetsForTest(targets);
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s [--targets NAME,...] FORMAT QUALITY WIDTH HEIGHT KEEP_ASPECT OUT_DIR "
                 "FILE...\n",
                 argv[0]);
    return 2;
  }
  orvandel::CompressItem item;
  item.format = argv[1];
  item.quality = static_cast<std::uint8_t>(std::atoi(argv[2]));
  item.width = dimension(argv[3]);
  item.height = dimension(argv[4]);
  item.keep_aspect = std::string(argv[5]) == "1";
  std::vector<orvandel::CompressItem> items;
  for (int i = 7; i < argc; ++i) {
    item.input = argv[i];
    items.push_back(item);
  }
  const auto answer = orvandel::compress_images(items, std::string(argv[6]));
  for (const auto& result : answer) {
    if (!result["ok"].get<bool>()) {
      std::fprintf(stderr, "item failed: %s\n", result.dump().c_str());
      return 1;
    }
  }
  return 0;
}
