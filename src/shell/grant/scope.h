#pragma once
// The file-system service's scope: the grant's patterns plus what the user picked or dropped
// during this run. Additions live in memory until exit; the lock makes them safe from any thread.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/grant/scope_pattern.h"

namespace orvandel {

struct ScopeRecord;

class FsScope {
 public:
  FsScope(const ScopeRecord& record, std::string_view home);

  // The normalised form of `path` when the scope reaches it; nothing for a path that is relative,
  // climbs above the root, or lies outside every allowed pattern (or inside a denied one).
  std::optional<std::string> check(std::string_view path) const;

  void add_picked_folder(std::string_view folder, bool recursive);
  void add_picked_file(std::string_view file);
  // A dropped file is reachable itself; anything else (a folder) with everything below it.
  void add_dropped(std::string_view path, bool is_file);

 private:
  void allow(std::initializer_list<PathPattern (*)(std::string_view)> makers,
             std::string_view path);

  mutable std::mutex mutex_;
  std::vector<PathPattern> allowed_;
  std::vector<PathPattern> denied_;
};

}  // namespace orvandel
