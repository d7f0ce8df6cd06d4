/*
 * Builds the file-system scope from the grant's allow and deny pattern lists and answers whether a
 * path is reachable. Each check normalises the path first, and a denial wins over any allowance.
 * Picks and drops extend the allowed list at run time through allow, which normalises the path and
 * appends one pattern per maker under the same mutex that check takes.
 */
#include "shell/grant/scope.h"

#include <algorithm>

#include "shell/grant/grant.h"
#include "shell/services/path_ops.h"

namespace orvandel {

FsScope::FsScope(const ScopeRecord& record, std::string_view home) {
  for (const auto& entry : record.allow_entries)
    allowed_.push_back(PathPattern::parse(entry.path, home));
  for (const auto& entry : record.deny_entries)
    denied_.push_back(PathPattern::parse(entry.path, home));
}

std::optional<std::string> FsScope::check(std::string_view path) const {
  auto normal = normalize_for_access(path);
  // A path that cannot be normalised is refused before the lock is taken.
  if (!normal) return std::nullopt;
  auto hit = [&](const PathPattern& pattern) { return pattern.matches(*normal); };
  std::lock_guard lock(mutex_);
  if (std::any_of(denied_.begin(), denied_.end(), hit)) return std::nullopt;
  if (std::none_of(allowed_.begin(), allowed_.end(), hit)) return std::nullopt;
  return normal;
}

void FsScope::allow(std::initializer_list<PathPattern (*)(std::string_view)> makers,
                    std::string_view path) {
  auto normal = normalize_for_access(path);
  if (!normal) return;
  std::lock_guard lock(mutex_);
  for (auto make : makers) allowed_.push_back(make(*normal));
}

void FsScope::add_picked_folder(std::string_view folder, bool recursive) {
  if (recursive)
    allow({PathPattern::exactly, PathPattern::everything_below}, folder);
  else
    allow({PathPattern::exactly, PathPattern::entries_in}, folder);
}

void FsScope::add_picked_file(std::string_view file) { allow({PathPattern::exactly}, file); }

void FsScope::add_dropped(std::string_view path, bool is_file) {
  if (is_file)
    allow({PathPattern::exactly}, path);
  else
    allow({PathPattern::exactly, PathPattern::everything_below}, path);
}

}  // namespace orvandel
