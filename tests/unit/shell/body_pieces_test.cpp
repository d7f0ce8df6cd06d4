#include "shell/channel/body_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace orvandel {
namespace {

// Fills the pieces the way the channel does, `step` bytes at most per read.
BodyPieces pieces_of(std::size_t size, std::size_t step) {
  BodyPieces pieces;
  std::size_t written = 0;
  while (written < size) {
    auto room = pieces.room();
    std::size_t count = std::min({room.size(), step, size - written});
    for (std::size_t i = 0; i < count; ++i)
      room[i] = static_cast<std::uint8_t>((written + i) % 251);
    pieces.filled(count);
    written += count;
  }
  return pieces;
}

TEST(BodyPieces, JoinsEveryByteInOrder) {
  struct Case {
    std::size_t size;
    std::size_t step;
  } cases[] = {{0, 1},     {1, 1}, {65536, 4096}, {65537, 65536}, {(5 << 20) + 3, 1 << 20},
               {300000, 7}};
  for (const auto& c : cases) {
    BodyPieces pieces = pieces_of(c.size, c.step);
    EXPECT_EQ(pieces.size(), c.size);
    std::vector<std::uint8_t> body = std::move(pieces).join();
    ASSERT_EQ(body.size(), c.size);
    EXPECT_EQ(body.capacity(), c.size);
    bool same = true;
    for (std::size_t i = 0; i < body.size() && same; ++i) same = body[i] == i % 251;
    EXPECT_TRUE(same) << c.size << " bytes in steps of " << c.step;
  }
}

long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Joining lets each piece go once it is copied, so the peak stays near the body's own size
// instead of twice it.
TEST(BodyPieces, JoiningNeedsLittleMoreThanTheBody) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer holds freed pieces in its quarantine, so they stay resident.
  GTEST_SKIP() << "the peak is not the program's own under AddressSanitizer";
#endif
  constexpr std::size_t kBody = std::size_t{256} << 20;
  BodyPieces pieces = pieces_of(kBody, 1 << 20);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  const long before = status_kib("VmRSS");
  ASSERT_GT(before, 0);
  std::vector<std::uint8_t> body = std::move(pieces).join();
  const long growth_mib = (status_kib("VmHWM") - before) >> 10;
  EXPECT_EQ(body.size(), kBody);
  EXPECT_LT(growth_mib, 96) << "the peak grew by " << growth_mib << " MiB for a 256 MiB body";
}

}  // namespace
}  // namespace orvandel
