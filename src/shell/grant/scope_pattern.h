#pragma once
// One path pattern of the file-system scope. "*" matches a run of characters inside one path
// component, a component "**" matches any number of components, letter case is ignored, and a
// wildcard never matches a component that begins with a dot (such a component must be spelled out).
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

class PathPattern {
 public:
  // A pattern text; a leading "$HOME" stands for `home` (taken literally, never as wildcards).
  static PathPattern parse(std::string_view text, std::string_view home);
  // Patterns made from a real, normalised path: its characters are all literal.
  static PathPattern exactly(std::string_view path);
  static PathPattern entries_in(std::string_view folder);
  static PathPattern everything_below(std::string_view folder);

  // `path` must already be absolute and normalised.
  bool matches(std::string_view path) const;

 private:
  enum class Kind { Literal, Wildcard, AnyDepth };
  struct Part {
    Kind kind;
    std::string folded;  // case-folded text
  };
  void add_literal_path(std::string_view path);
  std::vector<Part> parts_;

  friend bool match_parts(const std::vector<Part>&, std::size_t, const std::vector<std::string>&,
                          std::size_t);
};

// Case folding shared by patterns and checked paths.
std::string fold_case(std::string_view text);

}  // namespace orvandel
