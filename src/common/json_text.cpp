#include "common/json_text.h"

namespace orvandel {
namespace {

struct TooDeep {};

}  // namespace

std::optional<nlohmann::json> parse_json_within_nesting(std::string_view text) {
  // The reader keeps its own stack of open values, so nothing recurses before the limit is hit;
  // there the reading stops at once rather than going through the rest of a huge text.
  const nlohmann::json::parser_callback_t watch_depth =
      [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // `depth` counts the values enclosing the one that starts: the outermost is at 0.
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= kMaxJsonNesting)
          throw TooDeep{};
        return true;
      };
  try {
    return nlohmann::json::parse(text, watch_depth);
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

std::string json_nesting_text() {
  return "JSON nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
}

}  // namespace orvandel
