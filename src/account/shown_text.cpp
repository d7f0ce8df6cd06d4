/*
 * Prepares server replies for display. masked rebuilds JSON with token and password values
 * replaced, shown_error hides reply bodies inside error texts, and shown_text hides one given
 * secret; those two end by cutting with shortened.
 */
#include "account/shown_text.h"

#include "account/json_readers.h"
#include "common/text.h"

namespace orvandel {
namespace {

constexpr std::string_view kMask = "***";

// Recurses through arrays and objects at any depth; every other value is returned as it is.
nlohmann::json masked(const nlohmann::json& value) {
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(masked(item));
    return out;
  }
  if (!value.is_object()) return value;
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, member] : value.items()) {
    out[key] = key == "token" || key == "password" ? nlohmann::json(kMask) : masked(member);
  }
  return out;
}

}  // namespace

std::string shown_error(std::string_view error) {
  static constexpr std::string_view kBodyMark = "; body=";
  static constexpr std::string_view kReadMark = "last read: ";
  std::string text(error);
  // Example: "x last read: abc; body={...}" becomes "x last read: ***; body={...}" here, then "x
  // last read: ***; body=***" after the next step.
  if (const auto read = text.find(kReadMark); read != std::string::npos) {
    const auto body = text.find(kBodyMark, read);
    text = text.substr(0, read + kReadMark.size()) + std::string(kMask) +
           (body == std::string::npos ? "" : text.substr(body));
  }
  if (const auto body = text.find(kBodyMark); body != std::string::npos) {
    text = text.substr(0, body + kBodyMark.size()) + std::string(kMask);
  }
  return shortened(text);
}

std::string shown_text(std::string_view text, std::string_view secret) {
  // An empty secret would be found at the same place forever, so it returns early.
  if (secret.empty()) return shortened(text);
  std::string out;
  for (std::size_t at = 0;;) {
    const auto found = text.find(secret, at);
    // On the last round found is npos, so the length covers the rest of the text.
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) break;
    out.append(kMask);
    at = found + secret.size();
  }
  return shortened(out);
}

std::string without_secret_members(const nlohmann::json& reply) {
  return compact_json_text(masked(reply));
}

}  // namespace orvandel
