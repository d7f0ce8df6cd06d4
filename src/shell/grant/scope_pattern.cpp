/*
 * Turns pattern texts and real paths into lists of parts, each literal, single-component wildcard
 * or any-depth, and matches normalised paths component by component. parse and the exactly,
 * entries_in and everything_below makers build the parts. matches splits the checked path with the
 * same splitter and keys each name through name_key. It then hands both lists to match_parts,
 * which recurses over them.
 */
#include "shell/grant/scope_pattern.h"

#include "shell/grant/star_match.h"

namespace orvandel {
namespace {

// Empty components are dropped, so "/a//b/" gives {"a","b"} and a leading slash adds nothing.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// '*' runs within one component; a name starting with a dot is matched only where the pattern
// spells the dot out.
bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (!name.empty() && name.front() == '.' && (pattern.empty() || pattern.front() != '.'))
    return false;
  return star_match(pattern, name, /*question_mark=*/false);
}

}  // namespace

std::string name_key(std::string_view name) { return std::string(name); }

bool match_parts(const std::vector<PathPattern::Part>& parts, std::size_t p,
                 const std::vector<std::string>& names, std::size_t n) {
  using Kind = PathPattern::Kind;
  if (p == parts.size()) return n == names.size();
  const auto& part = parts[p];
  if (part.kind == Kind::AnyDepth) {
    for (std::size_t skip = n;; ++skip) {
      if (match_parts(parts, p + 1, names, skip)) return true;
      if (skip == names.size() || names[skip].front() == '.') return false;
    }
  }
  if (n == names.size()) return false;
  bool same =
      part.kind == Kind::Literal ? part.key == names[n] : wildcard_match(part.key, names[n]);
  return same && match_parts(parts, p + 1, names, n + 1);
}

PathPattern PathPattern::parse(std::string_view text, std::string_view home) {
  PathPattern pattern;
  // $HOME is replaced only when it is the whole first component; "$HOMEX/a" stays literal text.
  if (text.starts_with("$HOME") && (text.size() == 5 || text[5] == '/')) {
    pattern.add_literal_path(home);
    text.remove_prefix(5);
  }
  for (auto& name : split_components(text)) {
    // A component with '*' anywhere, like "*.txt", becomes a wildcard. It is "**" only when that
    // is the whole component, so "a**" is a wildcard too.
    Kind kind = name == "**"                          ? Kind::AnyDepth
                : name.find('*') != std::string::npos ? Kind::Wildcard
                                                      : Kind::Literal;
    pattern.parts_.push_back({kind, name_key(name)});
  }
  return pattern;
}

PathPattern PathPattern::exactly(std::string_view path) {
  PathPattern pattern;
  pattern.add_literal_path(path);
  return pattern;
}

PathPattern PathPattern::entries_in(std::string_view folder) {
  PathPattern pattern = exactly(folder);
  pattern.parts_.push_back({Kind::Wildcard, "*"});
  return pattern;
}

PathPattern PathPattern::everything_below(std::string_view folder) {
  PathPattern pattern = exactly(folder);
  pattern.parts_.push_back({Kind::AnyDepth, "**"});
  return pattern;
}

void PathPattern::add_literal_path(std::string_view path) {
  for (auto& name : split_components(path)) parts_.push_back({Kind::Literal, name_key(name)});
}

bool PathPattern::matches(std::string_view path) const {
  std::vector<std::string> names;
  for (auto& name : split_components(path)) names.push_back(name_key(name));
  return match_parts(parts_, 0, names, 0);
}

}  // namespace orvandel
