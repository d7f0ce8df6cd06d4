/*
 * Turns one item's result into a JSON object whose members keep their insertion order; an absent
 * error becomes JSON null rather than being left out.
 */
#include "commands/compress/compress_item.h"

namespace orvandel {

nlohmann::ordered_json to_json(const CompressResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["input"] = result.input;
  out["output"] = result.output;
  out["ok"] = result.ok;
  out["size_kb"] = result.size_kb;
  out["width"] = result.width;
  out["height"] = result.height;
  out["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
  return out;
}

}  // namespace orvandel
