// Files that must fail, and fail cleanly: unsupported names, missing files, corrupt or cut data,
// and headers that claim more pixels than the decoding budget allows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/decode/decode.h"

namespace orvandel::imaging {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path scratch_dir() {
  const auto dir = fs::path(testing::TempDir()) / "decode_failures";
  fs::create_directories(dir);
  return dir;
}

std::string write_file(const std::string& name, const Bytes& bytes) {
  const auto path = scratch_dir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANDEL_FIXTURE_IMAGES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}

void append_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void append_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append_le32(Bytes& out, std::uint32_t v) {
  append_le16(out, v & 0xffff);
  append_le16(out, v >> 16);
}

std::uint32_t crc32(const Bytes& data, std::size_t from) {
  std::uint32_t crc = 0xffffffff;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(DecodeFailures, UnsupportedNamesGiveTheUnsupportedFormatError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"photo.avif", "unsupported image format: .avif"},
      {"PHOTO.AVIF", "unsupported image format: .avif"},
      {"photo.xyz", "unsupported image format: .xyz"},
      {"photo.heic", "unsupported image format: .heic"},
      {"archive.tar.gz", "unsupported image format: .gz"},
      {"photo", "unsupported image format: the file name has no extension"},
      {"/pictures/.png", "unsupported image format: the file name has no extension"},
      {"png.d/photo", "unsupported image format: the file name has no extension"},
      {"", "unsupported image format: the file name has no extension"},
  };
  for (const auto& [name, message] : cases) {
    // The file exists and holds a real JPEG: only the name decides.
    const std::string path =
        name.empty() ? name
                     : write_file(fs::path(name).filename().string(), read_fixture("photo.jpg"));
    auto decoded = decode_file(name.find('/') == std::string::npos ? path : name);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_EQ(decoded.error(), message) << name;
  }
}

TEST(DecodeFailures, FileSystemErrorsCarryTheSystemText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(scratch_dir() / "missing.png").string(), "No such file or directory (os error 2)"},
      {(scratch_dir() / "missing.qoi").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& [path, message] : cases) {
    auto decoded = decode_file(path);
    ASSERT_FALSE(decoded.ok()) << path;
    EXPECT_EQ(decoded.error(), message) << path;
  }
}

TEST(DecodeFailures, GarbageFailsInEveryFormat) {
  for (const char* ext : {"jpg", "png", "gif", "webp", "tif", "tga", "dds", "bmp", "ico", "hdr",
                          "exr", "pbm", "pgm", "ppm", "pam", "pnm", "qoi", "ff"}) {
    const std::string path = write_file(std::string("garbage.") + ext,
                                        text("this is plain text and no image of any kind\n"));
    auto decoded = decode_file(path);
    ASSERT_FALSE(decoded.ok()) << ext;
    EXPECT_FALSE(decoded.error().empty()) << ext;
  }
}

TEST(DecodeFailures, CutFilesFail) {
  for (const char* name :
       {"photo.jpg", "rgba.png", "deep.png", "frame.gif", "rgb.webp", "rgb.tif", "image.exr",
        "image.qoi", "ascii.ppm", "binary.ppm", "deep.pgm", "binary.pbm", "alpha.pam", "icon.ico",
        "png_entry.ico", "dxt1.dds", "dx10_rgba.dds", "image.ff"}) {
    Bytes bytes = read_fixture(name);
    ASSERT_GT(bytes.size(), 30u) << name;
    bytes.resize(bytes.size() * 2 / 3);
    auto decoded = decode_file(write_file(std::string("cut_") + name, bytes));
    EXPECT_FALSE(decoded.ok()) << name;
  }
}

// Inputs the fuzz targets found; each once broke a decoder.
TEST(DecodeFailures, FuzzFindingsFailCleanly) {
  for (const char* name : {"short_chunk.exr"}) {
    auto decoded = decode_file(std::string(ORVANDEL_FIXTURE_IMAGES) + "/" + name);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find("OpenEXR"), std::string::npos) << decoded.error();
  }
}

// A PNG signature and header with the given depth, colour type, compression, filter and
// interlace fields, then the start of its image data: libpng reads up to the first image data
// before it reports the header.
Bytes png_header(std::uint32_t width, std::uint32_t height, std::initializer_list<int> fields) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  append_be32(png, 13);
  const std::size_t type_at = png.size();
  for (char c : std::string("IHDR")) png.push_back(static_cast<std::uint8_t>(c));
  append_be32(png, width);
  append_be32(png, height);
  append(png, fields);
  append_be32(png, crc32(png, type_at));
  append_be32(png, 2);
  const std::size_t data_at = png.size();
  append(png, {'I', 'D', 'A', 'T', 0x78, 0x9c});
  append_be32(png, crc32(png, data_at));
  return png;
}

// Headers claiming far more pixels than the budget; each must fail before allocating them.
std::vector<std::pair<std::string, Bytes>> lying_headers() {
  std::vector<std::pair<std::string, Bytes>> files;

  files.emplace_back("huge.png", png_header(100000, 100000, {8, 6, 0, 0, 0}));
  // One row, but so wide that libpng's own row buffers (sized before our allocation) took 12 GB;
  // interlaced, so that libpng decodes it.
  files.emplace_back("wide.png", png_header(0x7fffffff, 1, {16, 6, 0, 0, 1}));

  Bytes jpeg = read_fixture("photo.jpg");
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
      for (std::size_t k : {5, 7}) {  // height and width 60000, near the format's limit
        jpeg[i + k] = 0xea;
        jpeg[i + k + 1] = 0x60;
      }
      break;
    }
  }
  files.emplace_back("huge.jpg", jpeg);

  Bytes gif = text("GIF89a");
  append_le16(gif, 65535);
  append_le16(gif, 65535);
  append(gif, {0, 0, 0, ',', 0, 0, 0, 0});
  append_le16(gif, 65535);
  append_le16(gif, 65535);
  append(gif, {0, 8, 0});
  files.emplace_back("huge.gif", gif);

  files.emplace_back("huge.ppm", text("P6\n100000 100000\n255\nabc"));
  files.emplace_back("huge.pgm", text("P2\n100000 100000\n255\n1 2 3"));
  files.emplace_back("huge.pam",
                     text("P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 65535\nENDHDR\n"));

  Bytes ff = text("farbfeld");
  append_be32(ff, 100000);
  append_be32(ff, 100000);
  files.emplace_back("huge.ff", ff);

  Bytes qoi = text("qoif");
  append_be32(qoi, 100000);
  append_be32(qoi, 100000);
  append(qoi, {4, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  files.emplace_back("huge.qoi", qoi);

  Bytes dds = text("DDS ");
  for (std::uint32_t v : {124u, 0x1007u, 100000u, 100000u, 0u, 0u, 1u}) append_le32(dds, v);
  dds.resize(76, 0);
  for (std::uint32_t v : {32u, 0x4u}) append_le32(dds, v);
  for (char c : std::string("DXT5")) dds.push_back(static_cast<std::uint8_t>(c));
  dds.resize(4 + 124, 0);
  files.emplace_back("huge.dds", dds);

  Bytes ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  append_le32(ico, 40);
  append_le32(ico, 22);
  for (std::uint32_t v : {40u, 100000u, 200000u}) append_le32(ico, v);
  append_le16(ico, 1);
  append_le16(ico, 32);
  ico.resize(22 + 40, 0);
  files.emplace_back("huge.ico", ico);

  Bytes bmp = text("BM");
  for (std::uint32_t v : {0u, 0u, 54u, 40u, 100000u, 100000u}) append_le32(bmp, v);
  append_le16(bmp, 1);
  append_le16(bmp, 24);
  bmp.resize(54 + 16, 0);
  files.emplace_back("huge.bmp", bmp);
  return files;
}

TEST(DecodeFailures, LyingHeadersExceedTheBudgetWithoutAllocating) {
  for (const auto& [name, bytes] : lying_headers()) {
    auto decoded = decode_file(write_file(name, bytes));
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find("needs more memory than the decoding limit of 536870912 bytes"),
              std::string::npos)
        << name << ": " << decoded.error();
  }
}

// Each of the file's bytes, stb_image's own pixels and the image's are under the budget, but not
// all three together, and all three are held at once.
TEST(DecodeFailures, BudgetCountsTheFileAndLibraryCopiesOfTheWholeDecode) {
  constexpr std::uint32_t kWidth = 8000, kHeight = 7500;  // 180 MB of 24-bit pixels
  Bytes bmp = text("BM");
  for (std::uint32_t v : {0u, 0u, 54u, 40u, kWidth, kHeight}) append_le32(bmp, v);
  append_le16(bmp, 1);
  append_le16(bmp, 24);
  bmp.resize(54, 0);
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  append_le16(tga, kWidth);
  append_le16(tga, kHeight);
  append(tga, {24, 0x20});
  const std::uint64_t pixel_bytes = std::uint64_t{kWidth} * kHeight * 3;
  for (const auto& [name, header] : {std::pair{"large.bmp", bmp}, std::pair{"large.tga", tga}}) {
    // Sparse: the pixel rows are holes that read as zeros.
    const std::string path = write_file(name, header);
    fs::resize_file(path, header.size() + pixel_bytes);
    auto decoded = decode_file(path);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find("needs more memory than the decoding limit"), std::string::npos)
        << name << ": " << decoded.error();
    fs::remove(path);
  }
}

// An icon's chosen entry fits the budget with its own bytes, but not with the whole file's,
// which are held while it decodes: both kinds of entry, a PNG and a bitmap.
TEST(DecodeFailures, IconBudgetCountsTheWholeFile) {
  constexpr std::uint32_t kSide = 8192;                          // 256 MiB of RGBA pixels
  constexpr std::uint64_t kOtherEntries = 260ull << 20;          // held, though never decoded
  constexpr std::uint64_t kBitmapBytes = kSide / 8 * kSide * 2;  // 1-bit colour and mask rows
  Bytes bitmap;
  for (std::uint32_t v : {40u, kSide, 2 * kSide}) append_le32(bitmap, v);
  append_le16(bitmap, 1);
  append_le16(bitmap, 1);
  bitmap.resize(40 + 8, 0);  // header and a palette of two colours
  const Bytes png = png_header(kSide, kSide, {8, 6, 0, 0, 0});
  for (const auto& [name, entry, entry_size] :
       {std::tuple{"large_png.ico", png, png.size()},
        std::tuple{"large_bitmap.ico", bitmap, bitmap.size() + kBitmapBytes}}) {
    Bytes ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    append_le32(ico, static_cast<std::uint32_t>(entry_size));
    append_le32(ico, static_cast<std::uint32_t>(ico.size() + 4 + kOtherEntries));
    // Sparse: the other entries and the bitmap's rows are holes that read as zeros.
    const std::string path = write_file(name, ico);
    {
      std::ofstream out(path, std::ios::binary | std::ios::in);
      out.seekp(static_cast<std::streamoff>(ico.size() + kOtherEntries));
      out.write(reinterpret_cast<const char*>(entry.data()),
                static_cast<std::streamsize>(entry.size()));
    }
    fs::resize_file(path, ico.size() + kOtherEntries + entry_size);
    auto decoded = decode_file(path);
    fs::remove(path);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find("needs more memory than the decoding limit"), std::string::npos)
        << name << ": " << decoded.error();
  }
}

TEST(DecodeFailures, InMemoryEntryRejectsEmptyInput) {
  for (ImageFormat format :
       {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Gif, ImageFormat::WebP, ImageFormat::Tiff,
        ImageFormat::OpenExr, ImageFormat::Qoi, ImageFormat::Netpbm, ImageFormat::Ico,
        ImageFormat::Dds, ImageFormat::Farbfeld, ImageFormat::Tga, ImageFormat::Bmp,
        ImageFormat::Hdr, ImageFormat::Avif}) {
    EXPECT_FALSE(decode_bytes(format, {}).ok()) << static_cast<int>(format);
  }
}

}  // namespace
}  // namespace orvandel::imaging
