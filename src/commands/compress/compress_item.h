#pragma once
// One image of a `compress_images` call and the outcome the call reports for it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace orvandel {

struct CompressItem {
  std::string input;
  std::string format;
  std::uint8_t quality = 0;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool keep_aspect = false;
  std::optional<std::uint64_t> target_kb;  // accepted and checked; it changes nothing here
};

struct CompressResult {
  std::string input;
  std::string output;
  bool ok = false;
  std::uint64_t size_kb = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> error;
};

// The members in the order input, output, ok, size_kb, width, height, error.
nlohmann::ordered_json to_json(const CompressResult& result);

}  // namespace orvandel
