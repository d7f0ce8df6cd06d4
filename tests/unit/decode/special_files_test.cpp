// Paths that name no regular file are refused before a byte is read: a FIFO would block the
// batch (and the window) until a writer came, a device such as /dev/zero never ends. A folder is
// refused alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "imaging/decode/decode.h"

namespace orvandel::imaging {
namespace {

namespace fs = std::filesystem;

TEST(SpecialFiles, AreRefusedBeforeAByteIsRead) {
  const auto dir = fs::path(testing::TempDir()) / "special_files";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> paths;
  // Streaming decoders and whole-file decoders open their files differently: both are covered.
  for (const char* name : {"fifo.png", "fifo.jpg", "fifo.gif", "fifo.qoi", "fifo.bmp"}) {
    const auto path = (dir / name).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << name;
    paths.push_back(path);
  }
  // A folder, and a link to one.
  for (const char* name : {"folder.png", "folder.tif"}) {
    fs::create_directories(dir / name);
    paths.push_back((dir / name).string());
  }
  fs::create_directory_symlink(dir / "folder.png", dir / "link_to_folder.jpg");
  paths.push_back((dir / "link_to_folder.jpg").string());
  for (const auto& [name, device] :
       {std::pair{"zero.pnm", "/dev/zero"}, std::pair{"zero.jpg", "/dev/zero"},
        std::pair{"null.tga", "/dev/null"}}) {
    fs::create_symlink(device, dir / name);
    paths.push_back((dir / name).string());
  }
  for (const auto& path : paths) {
    auto decoding = std::async(std::launch::async, [&path] { return decode_file(path); });
    if (decoding.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      ADD_FAILURE() << path << " blocked the decoder";
      // A writer that comes and goes ends the wait of a blocked open or read.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    auto decoded = decoding.get();
    ASSERT_FALSE(decoded.ok()) << path;
    EXPECT_EQ(decoded.error(), "not a regular file") << path;
  }
}

}  // namespace
}  // namespace orvandel::imaging
