/*
 * Tests the path helpers on plain strings. It covers the strict normalisation used for file access
 * and the lenient page-facing forms (normalised path, parent, base name, extension). It also
 * covers joining and resolving lists of pieces, and reading the home folder from HOME.
 */
#include "shell/services/path_ops.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace orvandel {
namespace {

TEST(PathOps, NormalizeForAccessRefusesClimbingAboveTheRoot) {
  // Dot segments, doubled slashes and trailing slashes fold away; climbing above the root, or a
  // relative input, gives nullopt instead of a path.
  EXPECT_EQ(normalize_for_access("/a/./b/../c"), "/a/c");
  EXPECT_EQ(normalize_for_access("//a//b/"), "/a/b");
  EXPECT_EQ(normalize_for_access("/"), "/");
  EXPECT_EQ(normalize_for_access("/.."), std::nullopt);
  EXPECT_EQ(normalize_for_access("/a/../.."), std::nullopt);
  EXPECT_EQ(normalize_for_access("a/b"), std::nullopt);
}

TEST(PathOps, PageFormsTable) {
  struct Case {
    std::string in, normalized, parent, base, extension;
  } cases[] = {
      {"/home/ann/photo.jpg", "/home/ann/photo.jpg", "/home/ann", "photo.jpg", "jpg"},
      {"/home/ann/dir/", "/home/ann/dir/", "/home/ann", "dir", ""},
      {"a/../../b", "../b", "a/../..", "b", ""},
      {"/../x", "/x", "/..", "x", ""},
      {"./.bashrc", ".bashrc", ".", ".bashrc", ""},
      {"archive.tar.gz", "archive.tar.gz", ".", "archive.tar.gz", "gz"},
      {"/", "/", "/", "", ""},
      {"", ".", ".", "", ""},
  };
  // Unlike normalize_for_access, normalize_path keeps a trailing slash, keeps leading .. on
  // relative paths, clamps /.. to / and turns the empty path into ".". parent_of works on the raw
  // input, so "a/../../b" has parent "a/../..". A leading dot names a hidden file, not an
  // extension.
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_path(c.in), c.normalized) << c.in;
    EXPECT_EQ(parent_of(c.in), c.parent) << c.in;
    EXPECT_EQ(base_name_of(c.in), c.base) << c.in;
    EXPECT_EQ(extension_of(c.in), c.extension) << c.in;
  }
}

TEST(PathOps, JoinResolveAndAbsolute) {
  EXPECT_EQ(join_paths({"/home/ann", "Orvandel", "a.jpg"}), "/home/ann/Orvandel/a.jpg");
  // Empty pieces are skipped and the joined result is normalised: a/../b becomes b.
  EXPECT_EQ(join_paths({"a", "", "../b"}), "b");
  EXPECT_EQ(join_paths({}), ".");
  // An absolute piece restarts resolution, and the base is used only while no piece is absolute:
  // x, /abs, y/ gives /abs/y.
  EXPECT_EQ(resolve_paths({"x", "/abs", "y/"}, "/work"), "/abs/y");
  EXPECT_EQ(resolve_paths({"x", "../y"}, "/work"), "/work/y");
  EXPECT_EQ(resolve_paths({}, "/work"), "/work");
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST(PathOps, HomeFolderComesFromTheEnvironment) {
  std::string old = getenv("HOME");
  // The trailing slash of HOME is dropped; HOME is restored afterwards so later tests see the real
  // value.
  setenv("HOME", "/tmp/some-home/", 1);
  EXPECT_EQ(home_folder(), "/tmp/some-home");
  setenv("HOME", old.c_str(), 1);
}

}  // namespace
}  // namespace orvandel
