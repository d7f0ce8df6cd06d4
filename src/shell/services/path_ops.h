#pragma once
// Path arithmetic for the page's path service and for the file-system scope check. POSIX paths,
// computed from the text alone: nothing here touches the disk.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

// The user's home folder: $HOME, else the account's entry; without a trailing slash.
std::string home_folder();

// For access checks: an absolute path with "." and ".." resolved from the text, or nothing for a
// relative path, one whose ".." climbs above the root, or one holding a NUL.
std::optional<std::string> normalize_for_access(std::string_view path);

// The page's forms, following the usual POSIX conventions of script runtimes: "." for an empty
// result, a relative path keeps its leading "..", and ".." at the root stays at the root.
std::string normalize_path(std::string_view path);
std::string join_paths(const std::vector<std::string>& parts);
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view working_folder);
std::string parent_of(std::string_view path);
std::string base_name_of(std::string_view path);
// The text after the base name's last dot, without the dot; empty for none or a leading dot only.
std::string extension_of(std::string_view path);
bool is_absolute_path(std::string_view path);

}  // namespace orvandel
