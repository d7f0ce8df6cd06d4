#include "shell/gtk/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orvandel::gtk {
namespace {

namespace fsys = std::filesystem;

// The data home is read once per process, so every case shares one and uses its own identifier.
class DataDir : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fsys::temp_directory_path() / ("data-dir-" + std::to_string(getpid()));
    fsys::create_directories(root_);
    setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
  }
  static void TearDownTestSuite() { fsys::remove_all(root_); }

  static fsys::path root_;
};
fsys::path DataDir::root_;

mode_t mode_of(const fsys::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST_F(DataDir, EndsPrivateToTheUserWhenTheFolderIsTheUsers) {
  struct Case {
    const char* identifier;
    std::optional<mode_t> existing;  // none: the folder is not there yet
    std::optional<uid_t> owner;      // none: the user running the program
    mode_t expected;
  };
  const Case cases[] = {
      {"made.by.us", std::nullopt, std::nullopt, 0700},
      {"open.to.all", 0755, std::nullopt, 0700},
      {"open.to.group", 0770, std::nullopt, 0700},
      {"already.private", 0700, std::nullopt, 0700},
      {"read.only", 0555, std::nullopt, 0500},
      {"someone.elses", 0755, uid_t{65534}, 0755},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.identifier);
    const fsys::path dir = root_ / "share" / row.identifier;
    if (row.owner && geteuid() != 0) continue;  // only root can hand a folder to another user
    if (row.existing) {
      fsys::create_directories(dir);
      ASSERT_EQ(chmod(dir.c_str(), *row.existing), 0);
    }
    if (row.owner) {
      ASSERT_EQ(chown(dir.c_str(), *row.owner, static_cast<gid_t>(-1)), 0);
    }
    auto prepared = prepare_data_dir(row.identifier);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(prepared.value(), dir.string());
    EXPECT_EQ(mode_of(dir), row.expected);
  }
}

}  // namespace
}  // namespace orvandel::gtk
