/*
 * Checks the JPEG encoder from outside its code. read_segments walks the marker segments of the
 * written file up to the start of scan. The first test compares those segments with the JFIF
 * header, the frame header, and the standard quantisation and Huffman tables scaled for each
 * quality. decode_rgb reads a file back through libjpeg so colours can be checked. The last tests
 * cover refused sizes and clamped quality, with every encode writing into a MemorySink whose bytes
 * are inspected afterwards.
 */
#include "imaging/encode/encode_jpeg.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <map>

#include "image_builders.h"

namespace orvandel::imaging {
namespace {

using testing::make_image;
using testing::pattern_u8;

// The example tables of the JPEG standard, Annex K (K.1 luminance, K.2 chrominance), natural order.
const int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                              24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                              99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Position in natural order of the k-th entry as a DQT segment stores it (zig-zag).
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Scales a standard table entry the way the expected DQT values require. Below 50 the percentage
// is 5000/quality, otherwise 200 - 2*quality, and the result is rounded and kept within 1..255. At
// quality 80 the scale is 40, so entry 16 gives (640 + 50) / 100 = 6. At 100 every entry becomes
// 1, and at 1 entry 16 reaches 800 and is held at 255. The test only passes qualities from 1 to
// 100.
int ijg_scaled(int entry, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return std::clamp((entry * scale + 50) / 100, 1, 255);
}

struct Segment {
  int marker;
  std::vector<std::uint8_t> body;
};

// The marker segments up to the start of scan.
std::vector<Segment> read_segments(const std::vector<std::byte>& file) {
  std::vector<Segment> out;
  auto at = [&](std::size_t i) { return std::to_integer<int>(file.at(i)); };
  EXPECT_EQ(at(0), 0xFF);
  EXPECT_EQ(at(1), 0xD8);
  std::size_t i = 2;
  while (i + 4 <= file.size()) {
    EXPECT_EQ(at(i), 0xFF);
    const int marker = at(i + 1);
    // The big-endian length counts its own two bytes but not the marker. So the body is length - 2
    // bytes starting at i + 4, and the next segment starts at i + length + 2. A DQT of length 67,
    // for example, has a 65-byte body.
    const std::size_t length = static_cast<std::size_t>(at(i + 2) << 8 | at(i + 3));
    Segment s{marker, {}};
    for (std::size_t k = 4; k < length + 2; ++k)
      s.body.push_back(static_cast<std::uint8_t>(at(i + k)));
    out.push_back(s);
    // Entropy-coded data follows the SOS header without length framing, so the walk stops once
    // that header is stored.
    if (marker == 0xDA) break;
    i += length + 2;
  }
  return out;
}

TEST(EncodeJpeg, WritesTheBaselineJfifFileWithScaledStandardTables) {
  const Image image = pattern_u8(21, 13, 3);
  for (int quality : {1, 10, 49, 50, 80, 100}) {
    MemorySink sink;
    ASSERT_TRUE(encode_jpeg(image, quality, sink)) << quality;
    const auto segments = read_segments(sink.bytes());
    std::map<int, int> seen;
    for (const auto& s : segments) ++seen[s.marker];
    // APP0 (JFIF), DQT, SOF0, DHT, SOS and nothing else: no EXIF (APP1), no ICC (APP2).
    for (const auto& [marker, count] : seen)
      EXPECT_TRUE(marker == 0xE0 || marker == 0xDB || marker == 0xC0 || marker == 0xC4 ||
                  marker == 0xDA)
          << std::hex << marker;
    EXPECT_EQ(seen[0xE0], 1);
    EXPECT_EQ(seen[0xC0], 1);
    for (const auto& s : segments) {
      if (s.marker == 0xE0) {
        const std::vector<std::uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
        EXPECT_EQ(s.body, jfif);  // version 1.02, aspect ratio units, density 1:1, no thumbnail
      }
      if (s.marker == 0xC0) {
        // Precision 8, then height 13 and width 21 as big-endian pairs, then three components each
        // sampled 1x1 (0x11, no chroma subsampling). Component 1 uses quantisation table 0, and
        // components 2 and 3 use table 1.
        const std::vector<std::uint8_t> sof = {8, 0, 13,   0, 21, 3,    1, 0x11,
                                               0, 2, 0x11, 1, 3,  0x11, 1};
        EXPECT_EQ(s.body, sof);
      }
      if (s.marker == 0xDB) {
        // One DQT segment may hold several 65-byte tables. Each has a byte with precision in the
        // high nibble and table id in the low one, then 64 entries in zig-zag order, which kZigzag
        // maps back to the natural order of kLuminance and kChrominance.
        for (std::size_t t = 0; t + 65 <= s.body.size(); t += 65) {
          const int id = s.body[t] & 0x0F;
          EXPECT_EQ(s.body[t] >> 4, 0) << "8-bit entries";
          const int* table = id == 0 ? kLuminance : kChrominance;
          for (int k = 0; k < 64; ++k)
            ASSERT_EQ(s.body[t + 1 + k], ijg_scaled(table[kZigzag[k]], quality))
                << "quality " << quality << " table " << id << " entry " << k;
        }
      }
      if (s.marker == 0xC4) {
        // The code-length counts of the four example Huffman tables of Annex K.
        const std::map<int, std::vector<std::uint8_t>> counts = {
            {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
            {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
            {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
            {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}}};
        std::size_t t = 0;
        // Each Huffman table is a class/id byte, 16 code-length counts, and as many symbol bytes
        // as the counts sum to. For id 0x00 that is 12 symbols, so the next table starts 1 + 16 +
        // 12 = 29 bytes later.
        while (t < s.body.size()) {
          std::vector<std::uint8_t> bits(s.body.begin() + t + 1, s.body.begin() + t + 17);
          EXPECT_EQ(bits, counts.at(s.body[t]));
          int values = 0;
          for (auto b : bits) values += b;
          t += 17 + values;
        }
      }
    }
  }
}

std::vector<std::uint8_t> decode_rgb(const std::vector<std::byte>& file, unsigned& width,
                                     unsigned& height) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  // out_color_space must be set between reading the header and starting decompression; this makes
  // libjpeg deliver RGB rows.
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = cinfo.output_width;
  height = cinfo.output_height;
  std::vector<std::uint8_t> out(std::size_t{width} * height * 3);
  while (cinfo.output_scanline < height) {
    JSAMPROW row = out.data() + std::size_t{cinfo.output_scanline} * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

TEST(EncodeJpeg, EveryPixelFormatEncodesItsColourWithAlphaDropped) {
  // The three images hold one colour. The 16-bit samples are 200, 40 and 90 times 257. The first
  // image's alpha of 0 must be dropped rather than blended, so each must decode to within 3 of
  // 200, 40, 90 despite lossy coding.
  const Image cases[] = {
      make_image(16, 8, SampleType::U8, 4,
                 [] {
                   std::vector<std::uint8_t> s;
                   for (int i = 0; i < 128; ++i)
                     s.insert(s.end(), {200, 40, 90, 0});  // fully transparent
                   return s;
                 }()),
      make_image(16, 8, SampleType::U8, 3,
                 [] {
                   std::vector<std::uint8_t> s;
                   for (int i = 0; i < 128; ++i) s.insert(s.end(), {200, 40, 90});
                   return s;
                 }()),
      make_image(16, 8, SampleType::U16, 3,
                 [] {
                   std::vector<std::uint16_t> s;
                   for (int i = 0; i < 128; ++i) s.insert(s.end(), {51400, 10280, 23130});
                   return s;
                 }()),
  };
  for (const auto& image : cases) {
    MemorySink sink;
    ASSERT_TRUE(encode_jpeg(image, 95, sink));
    unsigned w = 0, h = 0;
    auto rgb = decode_rgb(sink.bytes(), w, h);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    EXPECT_NEAR(rgb[0], 200, 3);
    EXPECT_NEAR(rgb[1], 40, 3);
    EXPECT_NEAR(rgb[2], 90, 3);
  }
}

TEST(EncodeJpeg, RefusesSizesOutsideOneTo65535BeforeWriting) {
  // 0 and 65536 lie outside the 16-bit sizes a JPEG frame header holds. The images carry no pixel
  // buffer, and the sink must stay empty.
  for (auto [w, h] :
       {std::pair<std::uint32_t, std::uint32_t>{0, 5}, {5, 0}, {65536, 1}, {1, 65536}}) {
    Image image;
    image.width = w;
    image.height = h;
    image.format = PixelFormat{SampleType::U8, 3};
    MemorySink sink;
    auto encoded = encode_jpeg(image, 80, sink);
    ASSERT_FALSE(encoded);
    EXPECT_NE(encoded.error().find("Parameter error"), std::string::npos);
    EXPECT_TRUE(sink.bytes().empty());
  }
}

TEST(EncodeJpeg, QualityOutsideTheRangeIsClamped) {
  const Image image = pattern_u8(8, 8, 3);
  // Out-of-range qualities must give files byte-identical to the nearest limit: -5 matches 1, and
  // 255 matches 100.
  MemorySink low, one, high, hundred;
  ASSERT_TRUE(encode_jpeg(image, -5, low));
  ASSERT_TRUE(encode_jpeg(image, 1, one));
  ASSERT_TRUE(encode_jpeg(image, 255, high));
  ASSERT_TRUE(encode_jpeg(image, 100, hundred));
  EXPECT_EQ(low.bytes(), one.bytes());
  EXPECT_EQ(high.bytes(), hundred.bytes());
}

}  // namespace
}  // namespace orvandel::imaging
