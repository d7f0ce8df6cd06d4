// Feeds arbitrary JSON text to the reader of compress_images' items: it must accept or refuse
// with a message, never crash, throw or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "commands/compress/read_compress_items.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto items = nlohmann::json::parse(data, data + size, nullptr, false);
  if (items.is_discarded()) return 0;
  const auto read = orvandel::read_compress_items(items);
  if (read.ok() ? (items.is_array() && read.value().size() != items.size())
                : read.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
