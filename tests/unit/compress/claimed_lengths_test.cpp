// PNG files of 57 bytes whose one chunk after the header claims far more bytes than the file
// holds: each fails as a file that ends early, without memory being taken for the claim.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/compress/compress_images.h"
#include "large_allocations.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The signature, a valid IHDR of one RGB pixel, then the head of a chunk of `type` that declares
// `length` bytes and brings 16.
std::vector<std::uint8_t> claiming_png(const char* type, std::uint32_t length, bool interlaced) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  put_be32(file, 13);
  const std::size_t ihdr = file.size();
  file.insert(file.end(), {'I', 'H', 'D', 'R'});
  put_be32(file, 1);
  put_be32(file, 1);
  file.insert(file.end(), {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced)});
  put_be32(file, crc32(file.data() + ihdr, file.size() - ihdr));
  put_be32(file, length);
  file.insert(file.end(), type, type + 4);
  const std::string_view data("Comment\0abcdefgh", 16);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

std::uint64_t status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// Makes the peak resident size the current one, so that VmHWM shows the peak of what follows.
bool reset_peak_resident_size() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmHWM") <= status_kib("VmRSS") + 64;
}

class ClaimedLengths : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("claimed-lengths-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ClaimedLengths, FailAsCutShortWithoutTakingMemory) {
  // The libdeflate path takes plain layouts and skips chunks up to 8 MiB itself; interlaced
  // files and larger chunks go to libpng.
  constexpr std::uint32_t kSkippedByOwnPath = 8u << 20;
  constexpr std::uint32_t kHandedToLibpng = 1u << 30;
  struct Case {
    const char* type;
    std::uint32_t length;
    bool interlaced;
  };
  std::vector<Case> cases;
  for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "pCAL", "sCAL", "orVd"}) {
    for (const bool interlaced : {false, true}) {
      cases.push_back({type, kSkippedByOwnPath, interlaced});
      cases.push_back({type, kHandedToLibpng, interlaced});
    }
  }
  // Image data that claims half of the decoding budget, on either path.
  cases.push_back({"IDAT", 256u << 20, false});
  cases.push_back({"IDAT", 256u << 20, true});

  for (const Case& c : cases) {
    const std::string what = std::string(c.type) + " claiming " + std::to_string(c.length) +
                             " bytes" + (c.interlaced ? ", interlaced" : "");
    const auto bytes = claiming_png(c.type, c.length, c.interlaced);
    ASSERT_EQ(bytes.size(), 57u);
    const fs::path input = root_ / "claim.png";
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    CompressItem item;
    item.input = input.string();
    item.format = "jpg";
    item.quality = 80;

    ASSERT_TRUE(reset_peak_resident_size()) << "/proc/self/clear_refs cannot reset the peak";
    const std::uint64_t resident_kib = status_kib("VmRSS");
    testing::reset_largest_allocation();
    const auto answer = compress_images({item}, (root_ / "out").string());
    const std::size_t largest = testing::largest_allocation();
    const std::uint64_t growth_kib = status_kib("VmHWM") - resident_kib;

    ASSERT_EQ(answer.size(), 1u) << what;
    EXPECT_FALSE(answer[0]["ok"].get<bool>()) << what;
    EXPECT_EQ(answer[0]["error"], "failed to decode the PNG image: the data ends early") << what;
    EXPECT_LT(largest, testing::kLargeAllocation) << what;
    EXPECT_LT(growth_kib, 16u * 1024) << what;
  }
}

}  // namespace
}  // namespace orvandel
