/*
 * Holds a parsed version's three numbers and two labels; the defaulted equality compares all five
 * members, so versions differing only in build metadata compare unequal.
 */
#pragma once
// A semantic version (semver.org 2.0.0).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/outcome.h"

namespace orvandel {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // empty: none
  std::string build_metadata;  // empty: none

  bool operator==(const SemanticVersion&) const = default;
};

Outcome<SemanticVersion> parse_semantic_version(std::string_view text);
std::string to_string(const SemanticVersion& version);

}  // namespace orvandel
