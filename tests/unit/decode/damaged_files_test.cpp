// Damage: a file whose pixel data is incomplete fails in every format, also when the cut is
// hidden behind a trailer appended again; a file that lacks only its trailer decodes to the same
// pixels as the whole file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/decode/decode.h"
#include "jpeg_files.h"

namespace orvandel::imaging {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a fixture whole as raw bytes. A missing file leaves the stream failed, so the iterator
// range is empty and the result is an empty vector.
Bytes read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANDEL_FIXTURE_IMAGES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes under the given name in a scratch directory and decodes them from disk, so the
// name's extension picks the decoder. Reusing a name overwrites the earlier file.
Outcome<Image> decode_as(const std::string& name, const Bytes& bytes) {
  const auto dir = fs::path(testing::TempDir()) / "damaged_files";
  fs::create_directories(dir);
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return decode_file(path.string());
}

// count must not exceed the size. The vector is taken by value, so the caller's copy stays whole.
Bytes without_last(Bytes bytes, std::size_t count) {
  bytes.resize(bytes.size() - count);
  return bytes;
}

// The first `keep` bytes, then `trailer`.
Bytes cut_then(const Bytes& bytes, std::size_t keep, const Bytes& trailer) {
  // keep must not exceed bytes.size(). An empty trailer makes this a plain truncation, which the
  // no_last_scan and no_cr cases use.
  Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
  cut.insert(cut.end(), trailer.begin(), trailer.end());
  return cut;
}

// Where each start-of-scan segment begins.
std::vector<std::size_t> scan_starts(const Bytes& jpeg) {
  std::vector<std::size_t> starts;
  // Every 0xFF 0xDA pair counts, in file order; the i + 1 bound keeps the second read in range.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) starts.push_back(i);
  }
  return starts;
}

// Where the last scan's data begins: just past the last start-of-scan segment.
std::size_t last_scan_data(const Bytes& jpeg) {
  // The length after the marker is big-endian and counts its own two bytes, so data starts at
  // marker + 2 + length: a marker at 100 with length 12 puts the data at 114. back() needs at
  // least one match.
  const std::size_t at = scan_starts(jpeg).back();
  return at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
}

const Bytes kEndOfImage = {0xFF, 0xD9};
// QOI's end marker is seven zero bytes and a one.
const Bytes kQoiEnd = {0, 0, 0, 0, 0, 0, 0, 1};

// Twelve bytes hold the length, type and CRC of an empty chunk, matching the 12 bytes the
// trailerless PNG case strips.
Bytes iend_chunk() { return {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}; }

// An 8 x 2 run-length TGA, 24-bit: its packets as given.
Bytes run_length_tga(const Bytes& packets) {
  // With 8 × 2 pixels, one run packet 0x87 (high bit set, count 7 + 1 = 8) covers half the image,
  // and two cover all of it.
  Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0, 24, 0x20};
  tga.insert(tga.end(), packets.begin(), packets.end());
  return tga;
}

// A TGA 2.0 footer, without a developer area and with an extension area where given.
Bytes tga_footer(std::uint32_t extension_at = 0) {
  // The extension offset comes first, little-endian, then a zero developer offset, then the
  // 17-character signature and a NUL: 8 + 17 + 1 = 26, the count the trailerless TGA cases strip.
  Bytes footer(8, 0);
  for (int k = 0; k < 4; ++k) footer[k] = static_cast<std::uint8_t>(extension_at >> 8 * k);
  for (char c : std::string("TRUEVISION-XFILE.")) footer.push_back(static_cast<std::uint8_t>(c));
  footer.push_back(0);
  return footer;
}

// An extension area of the size TGA 2.0 gives it, otherwise empty.
Bytes tga_extension() {
  // The first two bytes hold the area's own size, 495, little-endian: 0xEF, then 0x01.
  Bytes area(495, 0);
  area[0] = 495 & 0xff;
  area[1] = 495 >> 8;
  return area;
}

Bytes joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// what goes into failure messages; name is the file name, whose extension picks the decoder.
struct Damaged {
  const char* what;
  const char* name;
  Bytes bytes;
};

std::vector<Damaged> damaged_files() {
  const Bytes baseline = test_files::jpeg_file(test_files::Scans::Baseline);
  const Bytes progressive = test_files::jpeg_file(test_files::Scans::Progressive);
  const Bytes per_component = test_files::jpeg_file(test_files::Scans::OnePerComponent);
  // The first scan of the progressive file holds the DC coefficients of every component, its
  // last one the lowest bit of the luminance's AC coefficients.
  const std::size_t second_scan = scan_starts(progressive)[1];
  const std::size_t last_scan = scan_starts(progressive).back();
  // The half case cuts midway between this offset and the end, so every header stays whole and
  // only the last scan's entropy data is lost.
  const std::size_t scan = last_scan_data(baseline);
  Bytes huge = read_fixture("photo.jpg");
  // The frame header's height and width: 12000 x 12000 over the few bytes of a 16 x 12 image.
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    // After the marker (2), length (2) and precision (1), the height sits at offsets 5–6 and the
    // width at 7–8, big-endian: 12000 >> 8 = 46 and 12000 & 0xff = 224, and 46 × 256 + 224 =
    // 12000. Only the first frame header is changed, and i + 8 < size keeps the writes in range.
    if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC1)) {
      huge[i + 5] = huge[i + 7] = 12000 >> 8;
      huge[i + 6] = huge[i + 8] = 12000 & 0xff;
      break;
    }
  }
  const Bytes qoi = read_fixture("image.qoi");
  const Bytes png = read_fixture("rgba.png");
  const Bytes bmp = read_fixture("image.bmp");
  const Bytes tga = read_fixture("image.tga");
  // early_progressive keeps only the first third. short.qoi drops 9 bytes: the 8-byte end marker
  // and the last byte of the final chunk. In cut_rle.tga the literal 0x07 promises 8 pixels but
  // supplies 2. In short_extension.tga the footer points at tga.size() - 3, where the extension
  // area starts after the cut pixels.
  return {
      {"baseline scan cut in half, end marker appended", "half.jpg",
       cut_then(baseline, scan + (baseline.size() - scan) / 2, kEndOfImage)},
      {"baseline file ends in the scan", "ends.jpg", without_last(baseline, 200)},
      {"progressive last scan cut in half, end marker appended", "half_progressive.jpg",
       cut_then(
           progressive,
           last_scan_data(progressive) + (progressive.size() - last_scan_data(progressive)) / 2,
           kEndOfImage)},
      {"progressive file cut before its first scan ends", "early_progressive.jpg",
       without_last(progressive, progressive.size() * 2 / 3)},
      {"progressive file ending after its DC scan", "dc_only.jpg",
       cut_then(progressive, second_scan, {})},
      {"progressive file cut after its DC scan, end marker appended", "dc_only_eoi.jpg",
       cut_then(progressive, second_scan, kEndOfImage)},
      {"progressive file missing its last refinement scan", "no_last_scan.jpg",
       cut_then(progressive, last_scan, {})},
      {"progressive file missing its last refinement scan, end marker appended",
       "no_last_scan_eoi.jpg", cut_then(progressive, last_scan, kEndOfImage)},
      {"scan per component, only the first present, end marker appended", "only_y.jpg",
       cut_then(per_component, scan_starts(per_component)[1], kEndOfImage)},
      {"scan per component, the last one missing", "no_cr.jpg",
       cut_then(per_component, scan_starts(per_component).back(), {})},
      {"scan per component, the last one missing, end marker appended", "no_cr_eoi.jpg",
       cut_then(per_component, scan_starts(per_component).back(), kEndOfImage)},
      {"header claims 12000 x 12000 over a few bytes", "huge.jpg", huge},
      {"QOI cut, end marker appended", "cut.qoi", cut_then(qoi, qoi.size() / 2, kQoiEnd)},
      {"QOI missing its last chunk and the end marker", "short.qoi", without_last(qoi, 9)},
      {"PNG image data cut, IEND appended", "cut.png", cut_then(png, png.size() / 2, iend_chunk())},
      {"BMP missing 40 bytes of pixel rows", "short.bmp", without_last(bmp, 40)},
      {"TGA missing its last pixel", "short.tga", without_last(tga, 3)},
      {"run-length TGA whose packets cover half the pixels", "half_rle.tga",
       run_length_tga({0x87, 1, 2, 3})},
      {"TGA 2.0 missing its last pixel, footer kept", "short_footer.tga",
       joined(without_last(tga, 3), tga_footer())},
      {"TGA 2.0 missing its last pixel, extension area and footer kept", "short_extension.tga",
       joined(joined(without_last(tga, 3), tga_extension()),
              tga_footer(static_cast<std::uint32_t>(tga.size() - 3)))},
      {"run-length TGA whose literal packet is cut", "cut_rle.tga",
       run_length_tga({0x87, 1, 2, 3, 0x07, 1, 2, 3, 4, 5, 6})},
  };
}

// A success is reported and skipped, so error() is read only for failed outcomes. Each failure
// must carry the "failed to decode" text, not just any error.
TEST(DamagedFiles, IncompletePixelDataFailsInEveryFormat) {
  for (const auto& [what, name, bytes] : damaged_files()) {
    auto decoded = decode_as(name, bytes);
    if (decoded.ok()) {
      ADD_FAILURE() << what << " decoded";
      continue;
    }
    EXPECT_NE(decoded.error().find("failed to decode"), std::string::npos) << what;
  }
}

// trailer is the number of bytes cut from the end of whole; 0 leaves the file as it is.
struct Trailerless {
  const char* what;
  const char* name;
  Bytes whole;
  std::size_t trailer;
};

TEST(DamagedFiles, MissingTrailerAloneDecodesToTheSamePixels) {
  // Trailer counts: 2 for the JPEG end marker, 8 for QOI's end marker, 12 for IEND, 1 for the GIF
  // trailer and 26 for the TGA footer. The plain run-length TGA has none, so its case checks that
  // packets which exactly fill the image decode.
  const std::vector<Trailerless> cases = {
      {"baseline JPEG without its end marker", "no_eoi.jpg",
       test_files::jpeg_file(test_files::Scans::Baseline), 2},
      {"progressive JPEG without its end marker", "no_eoi_progressive.jpg",
       test_files::jpeg_file(test_files::Scans::Progressive), 2},
      {"JPEG of one scan per component without its end marker", "no_eoi_per_component.jpg",
       test_files::jpeg_file(test_files::Scans::OnePerComponent), 2},
      {"small JPEG without its end marker", "photo_no_eoi.jpg", read_fixture("photo.jpg"), 2},
      {"QOI without its end marker", "no_end.qoi", read_fixture("image.qoi"), 8},
      {"PNG without IEND", "no_iend.png", read_fixture("rgba.png"), 12},
      {"GIF without its trailer", "no_trailer.gif", read_fixture("frame.gif"), 1},
      {"run-length TGA, two runs", "whole_rle.tga", run_length_tga({0x87, 1, 2, 3, 0x87, 4, 5, 6}),
       0},
      {"TGA 2.0 without its footer", "footer.tga", joined(read_fixture("image.tga"), tga_footer()),
       26},
      {"run-length TGA 2.0 without its footer", "footer_rle.tga",
       joined(run_length_tga({0x87, 1, 2, 3, 0x87, 4, 5, 6}), tga_footer()), 26},
  };
  for (const auto& [what, name, whole, trailer] : cases) {
    // The "whole_" prefix keeps the reference and the cut file apart while leaving the extension,
    // and so the decoder, unchanged.
    auto reference = decode_as(std::string("whole_") + name, whole);
    // ASSERT ends the test at the first case whose reference fails, since the comparison needs a
    // decoded reference.
    ASSERT_TRUE(reference.ok()) << what << ": " << reference.error();
    auto decoded = decode_as(name, without_last(whole, trailer));
    ASSERT_TRUE(decoded.ok()) << what << ": " << decoded.error();
    EXPECT_EQ(decoded.value().width, reference.value().width) << what;
    EXPECT_EQ(decoded.value().height, reference.value().height) << what;
    // Pixels must match exactly, with no tolerance, even for lossy formats: both files hold the
    // same bytes apart from the trailer.
    EXPECT_TRUE(decoded.value().pixels == reference.value().pixels) << what;
  }
}

}  // namespace
}  // namespace orvandel::imaging
