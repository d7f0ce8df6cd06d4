/*
 * Checks the file service against a scope limited to a temporary home folder. It covers one-call
 * reads, writes, existence checks and folder creation, plus streamed writes through numbered
 * handles that a page opens, is capped in and loses when it ends. Each fixture run makes a fresh
 * root named by the process id, with home and outside folders, builds an FsScope from the $HOME
 * patterns and starts page 1. The tests pin exact error texts and refusal of paths outside the
 * scope or differing only in letter case. They also check that non-regular files are refused
 * without blocking and that a read allocates exactly the file's size.
 */
#include "shell/services/fs_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "shell/grant/grant.h"
#include "shell/services/regular_file.h"

namespace orvandel {
namespace {

namespace fsys = std::filesystem;

class FsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs from sharing a root, and TearDown removes the whole root.
    root_ = fsys::temp_directory_path() / ("fs-service-" + std::to_string(getpid()));
    fsys::create_directories(root_ / "home");
    fsys::create_directories(root_ / "outside");
    home_ = (root_ / "home").string();
    ScopeRecord record{{{"$HOME/*"}, {"$HOME/**"}}, {}};
    scope_ = std::make_shared<FsScope>(record, home_);
    fs_ = std::make_shared<FsService>(scope_);
    // Handles are opened on behalf of a page, so page 1 is started before any open_for_writing.
    fs_->page_started(kPage);
  }

  static constexpr PageId kPage = 1;
  void TearDown() override { fsys::remove_all(root_); }

  fsys::path root_;
  std::string home_;
  std::shared_ptr<FsScope> scope_;
  std::shared_ptr<FsService> fs_;
};

TEST_F(FsServiceTest, CreateWriteReadInsideHome) {
  const std::string folder = home_ + "/Orvandel/deep";
  EXPECT_FALSE(fs_->exists(folder).value());
  // Without recursive, this fails because Orvandel does not exist yet. Later a non-recursive
  // create also fails once the folder is there.
  EXPECT_FALSE(fs_->create_folder(folder, false).ok());  // parent missing
  ASSERT_TRUE(fs_->create_folder(folder, true).ok());
  EXPECT_TRUE(fs_->create_folder(folder, true).ok());  // already there is fine when recursive
  EXPECT_FALSE(fs_->create_folder(folder, false).ok());
  const std::string file = folder + "/a.bin";
  const std::vector<std::uint8_t> bytes{0, 1, 2, 255};
  ASSERT_TRUE(fs_->write_file(file, std::vector<std::uint8_t>(100, 9)).ok());
  ASSERT_TRUE(fs_->write_file(file, bytes).ok());  // empties and rewrites
  EXPECT_EQ(fs_->read_file(file).value(), bytes);
  EXPECT_TRUE(fs_->exists(file).value());
}

// Letter case is matched as the file system matches it, exactly: a twin of the home folder whose
// name differs only in case (or folds to the same letters) is another folder, outside the scope.
TEST(FsServiceLetterCase, TwinsOfTheHomeFolderAreOutside) {
  const struct {
    const char* home;
    const char* read_twin;    // holds a file the page tries to read
    const char* create_twin;  // where the page tries to create a folder
  } cases[] = {
      {"home-\u00e9", "HOME-\u00c9", "HOME-\u00e9"},  // é, É
      {"home-\u00dfk", "HOME-SSK", "home-ssk"},       // ß folds to ss
      {"home-k", "home-\u212a", "HOME-\u212a"},       // the Kelvin sign folds to k
      {"home-ann", "HOME-ANN", "Home-Ann"},
  };
  // One root per process, cleared before each case so the twins of earlier cases are gone.
  const fsys::path root = fsys::temp_directory_path() / ("fs-case-" + std::to_string(getpid()));
  for (const auto& c : cases) {
    fsys::remove_all(root);
    const fsys::path home = root / c.home, read_twin = root / c.read_twin;
    fsys::create_directories(home);
    fsys::create_directories(read_twin);
    std::ofstream(home / "own.txt") << "own";
    std::ofstream(read_twin / "secret.txt") << "secret";
    // Where the file system folded case, this path would resolve to an existing folder, and this
    // assertion stops the case there.
    ASSERT_FALSE(fsys::exists(root / c.create_twin)) << c.create_twin;
    ScopeRecord record{{{"$HOME/*"}, {"$HOME/**"}}, {}};
    FsService fs(std::make_shared<FsScope>(record, home.string()));

    EXPECT_TRUE(fs.read_file((home / "own.txt").string()).ok()) << c.home;
    EXPECT_FALSE(fs.read_file((read_twin / "secret.txt").string()).ok()) << c.read_twin;
    // For the twin, exists returns an error rather than true or false.
    EXPECT_FALSE(fs.exists((read_twin / "secret.txt").string()).ok()) << c.read_twin;
    EXPECT_FALSE(fs.create_folder((root / c.create_twin / "made").string(), true).ok())
        << c.create_twin;
    // The refused recursive create left nothing behind, not even the twin folder.
    EXPECT_FALSE(fsys::exists(root / c.create_twin)) << c.create_twin;
  }
  fsys::remove_all(root);
}

// The whole file in one buffer of its own size: no larger buffer was ever grown to hold it.
TEST_F(FsServiceTest, ReadsIntoABufferOfTheFilesSize) {
  const std::string file = home_ + "/big.bin";
  // 3 MiB plus 17 bytes, each the low 8 bits of i*7. A capacity equal to this size shows the
  // buffer was sized once.
  std::vector<std::uint8_t> bytes((3 << 20) + 17);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(fs_->write_file(file, bytes).ok());
  auto read = fs_->read_file(file);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), bytes);
  EXPECT_EQ(read.value().capacity(), bytes.size());
}

TEST_F(FsServiceTest, StreamedWriteThroughAHandle) {
  const std::string file = home_ + "/stream.bin";
  auto handle = fs_->open_for_writing(kPage, file, false);
  ASSERT_TRUE(handle.ok()) << handle.error();
  EXPECT_EQ(fs_->write(kPage, handle.value(), std::vector<std::uint8_t>{1, 2}).value(), 2u);
  EXPECT_EQ(fs_->write(kPage, handle.value(), std::vector<std::uint8_t>{3}).value(), 1u);
  EXPECT_TRUE(fs_->close(kPage, handle.value()).ok());
  EXPECT_EQ(fs_->read_file(file).value(), (std::vector<std::uint8_t>{1, 2, 3}));
  // This first handle is numbered 1. Once closed its number is unknown, so a write gets the
  // not-found text.
  EXPECT_EQ(fs_->write(kPage, handle.value(), {}).error(), "no open file with handle 1");
  EXPECT_FALSE(fs_->close(kPage, handle.value()).ok());
}

// Counts the entries of /proc/self/fd, which are the process's open descriptors.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(fsys::directory_iterator("/proc/self/fd"), fsys::directory_iterator()));
}

TEST_F(FsServiceTest, HandlesBelongToThePageThatOpenedThemAndEndWithIt) {
  const std::size_t before = open_descriptors();
  constexpr PageId kOther = 2;
  fs_->page_started(kOther);
  const std::string kept = home_ + "/kept.txt";
  ASSERT_TRUE(fs_->write_file(kept, std::vector<std::uint8_t>{7}).ok());

  auto mine = fs_->open_for_writing(kPage, home_ + "/mine.bin", false);
  ASSERT_TRUE(mine.ok()) << mine.error();
  const std::string unknown = "no open file with handle " + std::to_string(mine.value());
  // A handle is looked up only within the calling page, so page 2 gets the same text it would get
  // for a number that never existed.
  EXPECT_EQ(fs_->write(kOther, mine.value(), std::vector<std::uint8_t>{1}).error(), unknown);
  EXPECT_EQ(fs_->close(kOther, mine.value()).error(), unknown);

  std::vector<std::uint32_t> others;
  // Page 2 fills its whole allowance of kPerPage handles, which the error text below gives as 128.
  for (std::size_t i = 0; i < FileHandles::kPerPage; ++i) {
    auto handle = fs_->open_for_writing(kOther, home_ + "/many-" + std::to_string(i), false);
    ASSERT_TRUE(handle.ok()) << i << ": " << handle.error();
    others.push_back(handle.value());
  }
  // Past the cap nothing is opened, so nothing is created or emptied either.
  EXPECT_EQ(fs_->open_for_writing(kOther, home_ + "/one-more", false).error(),
            "too many open files: a page holds at most 128 at once; close one first");
  // An existing file past the cap is neither opened nor emptied; its size stays at 1.
  EXPECT_EQ(fs_->open_for_writing(kOther, kept, false).error(), too_many_handles_text());
  EXPECT_FALSE(fsys::exists(home_ + "/one-more"));
  EXPECT_EQ(fsys::file_size(kept), 1u);
  EXPECT_TRUE(fs_->open_for_writing(kPage, home_ + "/mine-too.bin", false).ok());  // per page
  // Closing one handle frees a slot, so the next open for page 2 succeeds.
  ASSERT_TRUE(fs_->close(kOther, others.back()).ok());
  others.pop_back();
  EXPECT_TRUE(fs_->open_for_writing(kOther, home_ + "/one-more", false).ok());

  // Ending both pages closes every handle they still hold, so the descriptor count returns to
  // where it started.
  fs_->page_ended(kOther);
  fs_->page_ended(kPage);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(fs_->close(kOther, others.front()).error(),
            "no open file with handle " + std::to_string(others.front()));
  // After page_ended the page cannot open files, and no file is created for it.
  EXPECT_EQ(fs_->open_for_writing(kPage, home_ + "/late.bin", false).error(),
            "the page that asked for the file has gone");
  EXPECT_FALSE(fsys::exists(home_ + "/late.bin"));
}

TEST_F(FsServiceTest, PathsOutsideTheScopeAreRefusedAndNamed) {
  const std::string outside = (root_ / "outside" / "x.txt").string();
  const std::string sneaky = home_ + "/../outside/x.txt";
  // An absolute path outside, a path that climbs out with .., a relative path and a dot file in
  // home are each refused, with the path echoed as given.
  for (const auto& path : {outside, sneaky, std::string("relative.txt"), home_ + "/.hidden"}) {
    EXPECT_EQ(fs_->write_file(path, {}).error(), "path outside the file-system scope: " + path);
    EXPECT_EQ(fs_->exists(path).error(), "path outside the file-system scope: " + path);
    EXPECT_FALSE(fs_->open_for_writing(kPage, path, false).ok());
  }
  EXPECT_FALSE(fsys::exists(outside));
  // Adding the folder to the scope at run time lets the same write succeed.
  scope_->add_picked_folder((root_ / "outside").string(), false);
  EXPECT_TRUE(fs_->write_file(outside, {}).ok());
}

TEST_F(FsServiceTest, ReadErrorsNameThePathAndTheSystemError) {
  const std::string missing = home_ + "/missing.png";
  // The text joins the path, the system's message and errno 2.
  EXPECT_EQ(fs_->read_file(missing).error(),
            "cannot read " + missing + ": No such file or directory (os error 2)");
}

// A call that waited for ever would hang the test; this fails it instead (the stuck thread is
// left).
template <typename Run>
auto answered_within_a_minute(Run run) -> std::optional<decltype(run())> {
  // The promise is shared with the detached thread, so it outlives this function if the call never
  // returns.
  auto answer = std::make_shared<std::promise<decltype(run())>>();
  auto future = answer->get_future();
  std::thread([answer, run] { answer->set_value(run()); }).detach();
  // After a minute the thread is abandoned, and nullopt tells the caller no answer came.
  if (future.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

TEST_F(FsServiceTest, PipesSocketsAndDevicesAreRefusedWithoutWaiting) {
  const std::string fifo = home_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = home_ + "/socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most sizeof sun_path minus 1 bytes, so the zeroed last byte ends the string.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // Links inside the home folder are followed, so a device is only a link away.
  const std::string endless = home_ + "/endless";
  // The links point at character devices: a read of /dev/zero never ends and writes to /dev/null
  // always succeed, so the test expects both refused by file type.
  fsys::create_symlink("/dev/zero", endless);
  const std::string sink = home_ + "/sink";
  fsys::create_symlink("/dev/null", sink);

  const std::string refused = ": " + not_regular_file_text();
  // Every path is tried for read, write and both open modes, each behind the one-minute guard,
  // because opening a FIFO blocks until the other end is opened.
  for (const std::string& path : {fifo, socket_path, endless, sink}) {
    SCOPED_TRACE(path);
    auto read = answered_within_a_minute([fs = fs_, path] { return fs->read_file(path); });
    ASSERT_TRUE(read.has_value()) << "read never answered";
    EXPECT_EQ(read->error(), "cannot read " + path + refused);
    auto written = answered_within_a_minute(
        [fs = fs_, path] { return fs->write_file(path, std::vector<std::uint8_t>{1}); });
    ASSERT_TRUE(written.has_value()) << "write never answered";
    EXPECT_EQ(written->error(), "cannot write " + path + refused);
    for (bool append : {false, true}) {
      auto opened = answered_within_a_minute(
          [fs = fs_, path, append] { return fs->open_for_writing(kPage, path, append); });
      ASSERT_TRUE(opened.has_value()) << "open never answered";
      EXPECT_EQ(opened->error(), "cannot open " + path + refused);
    }
    // Only the content operations refuse these files.
    EXPECT_TRUE(fs_->exists(path).value());  // the existence query still answers
  }
  close(listener);
}

TEST_F(FsServiceTest, OperationsAnswerThroughTheTable) {
  ServiceTable table;
  fs_->register_into(table);
  std::promise<Reply> answered;
  auto future = answered.get_future();
  ServiceCall call{
      "fs:write-file", {{"path", home_ + "/t.txt"}}, {104, 105}, Caller{}, [&](Reply reply) {
        answered.set_value(std::move(reply));
      }};
  (*table.find("fs:write-file"))(std::move(call));
  auto reply = future.get();
  EXPECT_EQ(reply.kind, Reply::Kind::Value) << reply.error;
  std::ifstream in(home_ + "/t.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "hi");
}

}  // namespace
}  // namespace orvandel
