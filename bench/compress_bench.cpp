// compress_images' C++ entry over the given files in one call, as the long-lived program makes
// it: bench/compare.sh times a call with 1 + N files against one with a single file, the same way
// it times every peer, so start-up cancels out.
//   usage: compress_bench [--targets NAME] FORMAT QUALITY WIDTH HEIGHT KEEP_ASPECT OUT_DIR FILE...
//          (WIDTH or HEIGHT "-" for absent, KEEP_ASPECT 0 or 1; --targets AVX2 runs the vector
//          code as on a processor with no better target, see targets_flag.h)
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "commands/compress/compress_images.h"
#include "targets_flag.h"

namespace {

std::optional<std::uint32_t> dimension(const std::string& text) {
  if (text == "-") return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text));
}

}  // namespace

int main(int argc, char** argv) {
  orvandel::bench::apply_targets_flag(argc, argv);
  if (argc < 8) {
    std::fprintf(stderr,
                 "usage: %s [--targets NAME] FORMAT QUALITY WIDTH HEIGHT KEEP_ASPECT OUT_DIR "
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
