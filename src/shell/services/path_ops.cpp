/*
 * Splits paths into non-empty components, rewrites them and glues them back, all from the text
 * alone. normalize_for_access refuses what normalize_path would tolerate; join_paths and
 * resolve_paths both end in normalize_path, and home_folder ends in normalize_for_access.
 */
#include "shell/services/path_ops.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace orvandel {
namespace {

// Empty pieces from repeated, leading or trailing slashes are dropped, so "/a//b/" gives
// {"a","b"}.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string glue(bool absolute, const std::vector<std::string_view>& parts) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out.append(parts[i]);
  }
  return out;
}

std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string home_folder() {
  const char* home = std::getenv("HOME");
  std::string folder;
  if (home && *home) {
    folder = home;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    folder = entry->pw_dir;
  }
  // A relative $HOME is returned as it stands, since normalising it fails; with neither source the
  // result is empty.
  return normalize_for_access(folder).value_or(folder);
}

std::optional<std::string> normalize_for_access(std::string_view path) {
  // A NUL would end the path early in every system call, so the checked path would not be the
  // one used.
  if (!is_absolute_path(path) || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // Climbing above the root is refused: "/a/../../b" gives nothing, not "/b".
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  return glue(true, kept);
}

std::string normalize_path(std::string_view path) {
  const bool absolute = is_absolute_path(path);
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    // A leading ".." of a relative path is kept and stacks, so "../a/../b" gives "../b"; at the
    // root it is dropped, so "/../a" gives "/a".
    if (part == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (part != ".." || !absolute) {
      kept.push_back(part);
    }
  }
  std::string out = glue(absolute, kept);
  // When everything cancels, as in "a/..", the result is "." rather than an empty string.
  if (out.empty()) return ".";
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // A later absolute part does not restart the path: {"a","/b"} becomes "a//b", then "a/b".
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view working_folder) {
  std::string resolved;
  // Reads from the last part back and stops once the text is absolute, so {"/a","/b","c"} gives
  // "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute_path(resolved); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  // Still relative, so the working folder goes first: {"x"} with "/w" gives "/w/x".
  if (!is_absolute_path(resolved)) resolved = std::string(working_folder) + "/" + resolved;
  return std::string(strip_trailing_slashes(normalize_path(resolved)));
}

std::string parent_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path.empty()) return ".";
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Slashes before the last name are dropped too: "a//b" gives "a".
  return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string base_name_of(std::string_view path) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string extension_of(std::string_view path) {
  std::string base = base_name_of(path);
  auto dot = base.rfind('.');
  // A name like ".profile" has no extension, and "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace orvandel
