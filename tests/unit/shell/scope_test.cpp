/*
 * Drives FsScope through a table of paths. Each path is checked against a fresh scope built from
 * the home-folder record, after that row's picks and drops are replayed. Further tests check that
 * check returns the normalised path and that deny entries override allow entries. The table pins
 * down the rules: hidden names below home are refused, comparisons are case-sensitive, .. is
 * resolved before matching, and picked names are taken literally.
 */
#include "shell/grant/scope.h"

#include <gtest/gtest.h>

#include "shell/grant/grant.h"

namespace orvandel {
namespace {

// One user action replayed before a row's check; path points at a string literal that lives for
// the whole program.
struct Step {
  enum Kind { PickFolder, PickFolderRecursive, PickFile, DropFile, DropFolder } kind;
  const char* path;
};

struct Case {
  const char* what;
  std::vector<Step> before;
  // A string_view, so a row can carry an embedded NUL by giving an explicit length of 12.
  std::string_view path;
  bool reachable;
};

FsScope grant_scope() {
  // One allow entry for direct children of $HOME and one for any depth, with no deny entries;
  // $HOME is taken from the second constructor argument, /home/ann.
  ScopeRecord record{{{"$HOME/*"}, {"$HOME/**"}}, {}};
  return FsScope(record, "/home/ann");
}

TEST(FsScope, ReachTable) {
  // Rows with no steps test the record alone. A hidden name is refused under the home patterns but
  // reachable when a pick names it directly, as with /home/ann/.cache.
  const Case cases[] = {
      {"direct child of home", {}, "/home/ann/photo.jpg", true},
      {"deep child of home", {}, "/home/ann/a/b/c/photo.jpg", true},
      {"home itself", {}, "/home/ann", true},
      {"outside home", {}, "/etc/passwd", false},
      {"neighbour of home", {}, "/home/bob/x", false},
      {"name that only starts like home", {}, "/home/anna/x", false},
      {"hidden entry of home", {}, "/home/ann/.ssh", false},
      {"inside a hidden folder", {}, "/home/ann/.ssh/id_rsa", false},
      {"hidden folder deep down", {}, "/home/ann/a/.git/config", false},
      {"dot inside a name is fine", {}, "/home/ann/a.b/c.d", true},
      {"home in other letter case", {}, "/HOME/Ann/photo.jpg", false},
      {"other letter case below home is its own name", {}, "/home/ann/Photo.JPG", true},
      {"dot-dot climbing out", {}, "/home/ann/../../etc/passwd", false},
      {"dot-dot climbing to a neighbour", {}, "/home/ann/a/../../bob/x", false},
      {"dot-dot above the root", {}, "/home/ann/../../../../x", false},
      {"dot-dot staying inside", {}, "/home/ann/a/../b.txt", true},
      {"dot segments", {}, "/home/ann/./a//b", true},
      {"relative path", {}, "ann/x", false},
      {"empty path", {}, "", false},
      {"NUL inside a component", {}, std::string_view("/home\0/ann/x", 12), false},
      {"non-UTF-8 name", {}, "/home/ann/\xff\xfe.png", true},
      {"picked folder itself", {{Step::PickFolder, "/data/out"}}, "/data/out", true},
      {"entry of picked folder", {{Step::PickFolder, "/data/out"}}, "/data/out/a.jpg", true},
      {"subfolder of picked folder",
       {{Step::PickFolder, "/data/out"}},
       "/data/out/sub/a.jpg",
       false},
      {"neighbour of picked folder", {{Step::PickFolder, "/data/out"}}, "/data/other", false},
      {"recursive pick reaches depth",
       {{Step::PickFolderRecursive, "/data/out"}},
       "/data/out/sub/deeper/a.jpg",
       true},
      {"picked hidden folder spells it out",
       {{Step::PickFolder, "/home/ann/.cache"}},
       "/home/ann/.cache/x",
       true},
      {"picked file", {{Step::PickFile, "/data/one.png"}}, "/data/one.png", true},
      {"neighbour of picked file", {{Step::PickFile, "/data/one.png"}}, "/data/two.png", false},
      {"dropped file", {{Step::DropFile, "/mnt/in/a.png"}}, "/mnt/in/a.png", true},
      {"neighbour of dropped file", {{Step::DropFile, "/mnt/in/a.png"}}, "/mnt/in/b.png", false},
      {"below a dropped file", {{Step::DropFile, "/mnt/in/a.png"}}, "/mnt/in/a.png/x", false},
      {"dropped folder at depth", {{Step::DropFolder, "/mnt/in"}}, "/mnt/in/x/y/z.png", true},
      {"dropped folder in other letter case",
       {{Step::DropFolder, "/mnt/In"}},
       "/MNT/in/X.png",
       false},
      {"escape from a dropped folder", {{Step::DropFolder, "/mnt/in"}}, "/mnt/in/../out/a", false},
      {"pattern characters in a picked name are literal",
       {{Step::PickFile, "/data/*"}},
       "/data/anything",
       false},
  };
  for (const auto& c : cases) {
    // A fresh scope for each row, so one row's picks and drops never widen another row's reach.
    FsScope scope = grant_scope();
    for (const auto& step : c.before) {
      switch (step.kind) {
        case Step::PickFolder:
          // The bool is recursion: false reaches the folder and its direct entries only, as the
          // /data/out rows show.
          scope.add_picked_folder(step.path, false);
          break;
        case Step::PickFolderRecursive:
          scope.add_picked_folder(step.path, true);
          break;
        case Step::PickFile:
          scope.add_picked_file(step.path);
          break;
        case Step::DropFile:
          // Here true marks a dropped file, which reaches only itself; false marks a dropped
          // folder, which reaches any depth below it.
          scope.add_dropped(step.path, true);
          break;
        case Step::DropFolder:
          scope.add_dropped(step.path, false);
          break;
      }
    }
    // A path counts as reachable exactly when check returns a value.
    EXPECT_EQ(scope.check(c.path).has_value(), c.reachable) << c.what << ": " << c.path;
  }
}

TEST(FsScope, CheckGivesTheNormalisedPathThatIsUsed) {
  FsScope scope = grant_scope();
  // The dot segment and the .. are folded away, and that folded path is what check returns.
  EXPECT_EQ(scope.check("/home/ann/a/./b/../c.txt"), "/home/ann/a/c.txt");
}

TEST(FsScope, DenyEntriesWin) {
  ScopeRecord record{{{"$HOME/**"}}, {{"$HOME/secret/**"}}};
  FsScope scope(record, "/home/ann");
  EXPECT_TRUE(scope.check("/home/ann/open/x").has_value());
  EXPECT_FALSE(scope.check("/home/ann/secret/x").has_value());
}

}  // namespace
}  // namespace orvandel
