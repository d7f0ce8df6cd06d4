#pragma once
// One path pattern of the file-system scope. "*" matches a run of characters inside one path
// component, a component "**" matches any number of components, names compare as the file system
// compares them (see name_key), and a wildcard never matches a component that begins with a dot
// (such a component must be spelled out).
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
    std::string key;  // name_key of the text
  };
  void add_literal_path(std::string_view path);
  std::vector<Part> parts_;

  friend bool match_parts(const std::vector<Part>&, std::size_t, const std::vector<std::string>&,
                          std::size_t);
};

// The form in which the names of patterns and of checked paths are compared, the one place that
// decides it. On Linux it is the name itself: the file systems tell names apart byte by byte, so
// "HOME-É" is another folder than "home-é", outside the scope however its letters fold. A backend
// for a file system that ignores letter case (macOS) would fold names here.
std::string name_key(std::string_view name);

}  // namespace orvandel
