// Damaged baseline files through the own scan decoder give what libjpeg gives for the same bytes:
// the same failure, or the same rows. Each is held against JpegRows with libjpeg's scan decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg_scan_rows.h"
#include "synthetic_jpegs.h"

namespace orvandel::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_files::Sampling;

void expect_libjpegs_result(const Bytes& file, const std::string& what) {
  const auto own = test_files::decode_rows(file, JpegScanDecoder::Own);
  const auto libjpeg = test_files::decode_rows(file, JpegScanDecoder::Libjpeg);
  EXPECT_EQ(own.failure, libjpeg.failure) << what;
  EXPECT_TRUE(own == libjpeg) << what;
}

// Small files of a few rows of MCUs, with and without restart markers.
std::vector<Bytes> small_files() {
  return {test_files::synthetic_jpeg({48, 40, Sampling::s420, 75}),
          test_files::synthetic_jpeg({40, 24, Sampling::s422, 90, false, 0, 2}),
          test_files::synthetic_jpeg({24, 33, Sampling::s444, 50, false, 1, 0, true})};
}

// Where the first scan's entropy-coded data starts.
std::size_t scan_data(const Bytes& file) {
  for (std::size_t i = 0; i + 3 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return i + 2 + (file[i + 2] << 8 | file[i + 3]);
  }
  return file.size();
}

TEST(JpegScanDamage, EveryPrefixGivesLibjpegsResult) {
  for (const Bytes& file : small_files()) {
    for (std::size_t size = 0; size < file.size(); ++size) {
      Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
      expect_libjpegs_result(cut, "first " + std::to_string(size) + " bytes");
      cut.insert(cut.end(), {0xFF, 0xD9});
      expect_libjpegs_result(cut, "first " + std::to_string(size) + " bytes and an end marker");
    }
  }
}

TEST(JpegScanDamage, ChangedBytesInTheDataGiveLibjpegsResult) {
  for (const Bytes& file : small_files()) {
    for (std::size_t at = scan_data(file); at < file.size(); ++at) {
      for (const unsigned mask : {0x01u, 0x10u, 0x80u, 0xFFu}) {
        Bytes changed = file;
        changed[at] = static_cast<std::uint8_t>(changed[at] ^ mask);
        expect_libjpegs_result(changed,
                               "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
      }
      Bytes changed = file;
      changed[at] = 0xFF;
      expect_libjpegs_result(changed, "byte " + std::to_string(at) + " = 0xFF");
    }
  }
}

TEST(JpegScanDamage, MarkersAndJunkInTheDataGiveLibjpegsResult) {
  const std::vector<std::vector<std::uint8_t>> inserts = {
      {0xFF, 0xD9}, {0xFF, 0xD0}, {0xFF, 0xD3}, {0xFF, 0xC4},      {0xFF, 0xFF},
      {0xFF},       {0x00},       {0xFF, 0x00}, {0xFF, 0xFF, 0x00}};
  for (const Bytes& file : small_files()) {
    for (std::size_t at = scan_data(file); at < file.size(); ++at) {
      for (const auto& insert : inserts) {
        Bytes changed = file;
        changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(),
                       insert.end());
        expect_libjpegs_result(changed, "bytes inserted at " + std::to_string(at));
      }
    }
  }
}

TEST(JpegScanDamage, WrongRestartMarkersGiveLibjpegsResult) {
  for (const Bytes& file : small_files()) {
    for (std::size_t at = scan_data(file); at + 1 < file.size(); ++at) {
      if (file[at] != 0xFF || file[at + 1] < 0xD0 || file[at + 1] > 0xD7) continue;
      for (std::uint8_t marker = 0xD0; marker <= 0xD9; ++marker) {
        if (marker == file[at + 1]) continue;
        Bytes changed = file;
        changed[at + 1] = marker;
        expect_libjpegs_result(changed,
                               "marker at " + std::to_string(at) + " is " + std::to_string(marker));
      }
      Bytes removed = file;
      removed.erase(removed.begin() + static_cast<std::ptrdiff_t>(at),
                    removed.begin() + static_cast<std::ptrdiff_t>(at) + 2);
      expect_libjpegs_result(removed, "marker at " + std::to_string(at) + " removed");
    }
  }
}

// A byte of junk before a restart marker halfway down: libjpeg passes over it with a warning and
// decodes the rest; the own decoder hands over to it there, and the rows are libjpeg's throughout.
TEST(JpegScanDamage, JunkBeforeARestartHandsOverMidFile) {
  Bytes file = test_files::synthetic_jpeg({64, 96, Sampling::s420, 80, false, 1});
  std::size_t restarts = 0;
  for (std::size_t at = scan_data(file); at + 1 < file.size(); ++at) {
    if (file[at] != 0xFF || file[at + 1] < 0xD0 || file[at + 1] > 0xD7 || ++restarts != 3) {
      continue;
    }
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), 0x00);
    break;
  }
  ASSERT_EQ(restarts, 3u);
  const auto own = test_files::decode_rows(file, JpegScanDecoder::Own);
  EXPECT_TRUE(own.failure.empty()) << own.failure;
  EXPECT_FALSE(own.own_scan);
  EXPECT_TRUE(own.rgb == test_files::libjpeg_rgb(file));
}

// Huffman tables of the same size with a code moved from one length to another: some of them
// are no code at all (one of all ones, or more codes than a length holds), which libjpeg refuses.
TEST(JpegScanDamage, ChangedHuffmanTablesGiveLibjpegsResult) {
  for (const Bytes& file : small_files()) {
    for (std::size_t at = 0; at + 3 < scan_data(file); ++at) {
      if (file[at] != 0xFF || file[at + 1] != 0xC4) continue;
      const std::size_t end = at + 2 + (file[at + 2] << 8 | file[at + 3]);
      for (std::size_t table = at + 4; table + 17 <= end;) {
        const std::size_t bits = table + 1;
        for (std::size_t from = 0; from < 16; ++from) {
          if (file[bits + from] == 0) continue;
          for (std::size_t to = 0; to < 16; ++to) {
            Bytes changed = file;
            --changed[bits + from];
            ++changed[bits + to];
            expect_libjpegs_result(changed, "table at " + std::to_string(table) + ": a code of " +
                                                std::to_string(from + 1) + " bits made " +
                                                std::to_string(to + 1));
          }
        }
        std::size_t symbols = 0;
        for (std::size_t i = 0; i < 16; ++i) symbols += file[bits + i];
        table = bits + 16 + symbols;
      }
    }
  }
}

}  // namespace
}  // namespace orvandel::imaging
