#pragma once
// Where a batch writes: the output folder, the file names, and creating each file without ever
// overwriting anything.
#include <cstdint>
#include <optional>
#include <string>

#include "common/outcome.h"

namespace orvandel {

// `outputDir` as given (also when empty); else HOME joined with the display name; else
// "./Orvandel" when HOME is unset or not valid UTF-8.
std::string resolve_output_dir(const std::optional<std::string>& output_dir);

// A NUL byte would cut the path short in every system call: such a path names another file (or
// the same one for every candidate), so it is refused wherever it is used.
bool holds_nul(const std::string& path);
inline constexpr const char* kNulInPathText = "the path contains a NUL byte";

// Creates the folder with its parents when its metadata cannot be read. A failure is left for
// the items to meet when they create their files.
void ensure_output_dir(const std::string& folder);

// An empty folder gives the bare name.
std::string join_path(const std::string& folder, const std::string& name);

// The input's file name without its final extension: holiday.tar.png gives holiday.tar,
// .album.png gives .album.
std::string output_stem(const std::string& input);

// "png" when the format word is png in any letter case, else "jpg".
std::string output_extension(const std::string& format);

// The first free name among stem.ext, stem_1.ext, stem_2.ext, ... from `first` on (0 stands for
// the bare stem); free means that the path's metadata cannot be read.
struct Candidate {
  std::string path;
  std::int32_t number;
};
Candidate unique_output_path(const std::string& folder, const std::string& stem,
                             const std::string& extension, std::int32_t first = 0);

// Creates the first free candidate exclusively, so that a file another program made after the
// existence test is never opened: the next number is tried instead.
struct CreatedFile {
  std::string path;
  int fd;
};
Outcome<CreatedFile> create_output_file(const std::string& folder, const std::string& stem,
                                        const std::string& extension);

}  // namespace orvandel
