#include "commands/compress/compress_images.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "commands/compress/buffered_file.h"
#include "commands/compress/output_files.h"
#include "imaging/decode/decode.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/encode_png.h"
#include "imaging/resize/resize.h"
#include "large_allocations.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using imaging::Image;

Image gradient(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  Image image;
  image.width = width;
  image.height = height;
  image.format = imaging::PixelFormat{imaging::SampleType::U8, channels};
  image.pixels.resize(image.row_bytes() * height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = static_cast<std::byte>((i * 3 + i / image.row_bytes() * 5) % 256);
  return image;
}

void write_bytes(const fs::path& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Real image files, written by our own encoders and read back by the decoders.
void write_jpeg(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  imaging::MemorySink sink;
  ASSERT_TRUE(imaging::encode_jpeg(gradient(width, height, 3), 90, sink));
  write_bytes(path, sink.bytes());
}

void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  imaging::MemorySink sink;
  ASSERT_TRUE(imaging::encode_png(gradient(width, height, 4), sink));
  write_bytes(path, sink.bytes());
}

CompressItem item(const fs::path& input, std::string format = "jpg") {
  CompressItem i;
  i.input = input.string();
  i.format = std::move(format);
  i.quality = 80;
  return i;
}

class CompressImages : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("compress-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "in");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path in(const char* name) const { return root_ / "in" / name; }
  std::string out() const { return (root_ / "out").string(); }

  fs::path root_;
};

TEST_F(CompressImages, ResultsKeepTheirMembersInOrder) {
  write_jpeg(in("a.jpg"), 40, 30);
  CompressItem resized = item(in("a.jpg"));
  resized.width = 20;
  resized.keep_aspect = true;
  const auto answer = compress_images({resized, item(in("missing.jpg"))}, out());
  const std::string expected =
      R"([{"input":")" + in("a.jpg").string() + R"(","output":")" + out() +
      R"(/a.jpg","ok":true,"size_kb":0,"width":20,"height":15,"error":null},{"input":")" +
      in("missing.jpg").string() +
      R"(","output":"","ok":false,"size_kb":0,"width":0,"height":0,"error":)";
  EXPECT_EQ(answer.dump().substr(0, expected.size()), expected);
  EXPECT_TRUE(answer[1]["error"].is_string());
  auto written = imaging::decode_file(out() + "/a.jpg");
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written.value().width, 20u);
  EXPECT_EQ(written.value().height, 15u);
}

TEST_F(CompressImages, NamesFollowTheStemAndNeverOverwrite) {
  write_png(in("holiday.tar.png"), 8, 8);
  write_png(in(".album.png"), 8, 8);
  write_jpeg(in("photo.jpg"), 8, 8);
  fs::create_directories(out());
  std::ofstream(out() + "/photo.jpg") << "keep";
  std::ofstream(out() + "/photo_1.jpg") << "keep";
  const auto answer = compress_images(
      {item(in("holiday.tar.png"), "jpeg"), item(in(".album.png"), "PNG"), item(in("photo.jpg")),
       item(in("photo.jpg"), "webp"), item(in("photo.jpg"), " png")},
      out());
  const char* names[] = {"holiday.tar.jpg", ".album.png", "photo_2.jpg", "photo_3.jpg",
                         "photo_4.jpg"};
  for (std::size_t k = 0; k < 5; ++k) {
    ASSERT_TRUE(answer[k]["ok"].get<bool>()) << answer[k].dump();
    EXPECT_EQ(answer[k]["output"], out() + "/" + names[k]);
  }
  auto png = imaging::decode_file(out() + "/.album.png");
  ASSERT_TRUE(png) << png.error();
  std::ifstream kept(out() + "/photo.jpg");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(CompressImages, TwoIdenticalInputsAndTheSourcesOwnFolder) {
  write_jpeg(in("photo.jpg"), 8, 8);
  const auto size_before = fs::file_size(in("photo.jpg"));
  const auto twice = compress_images({item(in("photo.jpg")), item(in("photo.jpg"))}, out());
  EXPECT_EQ(twice[0]["output"], out() + "/photo.jpg");
  EXPECT_EQ(twice[1]["output"], out() + "/photo_1.jpg");
  const auto own = compress_images({item(in("photo.jpg"))}, (root_ / "in").string());
  EXPECT_EQ(own[0]["output"], (root_ / "in" / "photo_1.jpg").string());
  EXPECT_EQ(fs::file_size(in("photo.jpg")), size_before);
}

TEST_F(CompressImages, ZeroWidthIsRefusedWithTheEncodersTextAndLeavesNoFile) {
  write_jpeg(in("photo.jpg"), 8, 8);
  CompressItem zero = item(in("photo.jpg"));
  zero.width = 0;
  const auto answer = compress_images({zero, item(in("photo.jpg"))}, out());
  EXPECT_FALSE(answer[0]["ok"].get<bool>());
  EXPECT_EQ(answer[0]["output"], "");
  EXPECT_EQ(answer[0]["width"], 0);
  EXPECT_EQ(answer[0]["error"],
            "Parameter error: a JPEG image must be 1 to 65535 pixels wide and high, not 0 x 8");
  // The next item of the same name takes the bare name the failed one left free.
  EXPECT_EQ(answer[1]["output"], out() + "/photo.jpg");
  EXPECT_TRUE(answer[1]["ok"].get<bool>());
}

// Every refusal of the target (the encoder's limits on its dimensions, the memory bound) is known
// before any pixel work and before a file is made: a failed item leaves nothing behind.
TEST_F(CompressImages, TargetChecksRunBeforeTheResizeAndTheFile) {
  write_jpeg(in("photo.jpg"), 40, 30);
  struct Case {
    const char* format;
    std::optional<std::uint32_t> width, height;
    const char* error;
  };
  const Case cases[] = {
      {"jpg", 70000, 30, "Parameter error: a JPEG image must be 1 to 65535 pixels"},
      {"jpg", 0, std::nullopt, "Parameter error: a JPEG image must be 1 to 65535 pixels"},
      {"jpg", std::nullopt, 0, "Parameter error: a JPEG image must be 1 to 65535 pixels"},
      {"png", 0, 30, "PNG encoding failed: invalid image dimensions"},
      {"png", 40, 0, "PNG encoding failed: invalid image dimensions"},
      {"png", 12000, 12000, "need more memory than the 512 MiB"},
      {"jpg", 20000, 20000, "needs more memory than the 512 MiB"},
  };
  for (const Case& c : cases) {
    CompressItem target = item(in("photo.jpg"), c.format);
    target.width = c.width;
    target.height = c.height;
    fs::remove_all(out());
    const auto started = std::chrono::steady_clock::now();
    const auto answer = compress_images({target}, out());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const std::string what = std::string(c.format) + " " + std::to_string(c.width.value_or(40)) +
                             " x " + std::to_string(c.height.value_or(30));
    EXPECT_FALSE(answer[0]["ok"].get<bool>()) << what;
    EXPECT_NE(answer[0]["error"].get<std::string>().find(c.error), std::string::npos)
        << what << ": " << answer[0]["error"];
    EXPECT_TRUE(fs::is_empty(out())) << what;
    // Spared, the resize of a 40 x 30 source to the large sizes takes seconds.
    EXPECT_LT(took.count(), 0.5) << what;
  }
}

// The buffers of one item (pixels, the resized copy, the encoder's rows) are those of the item
// before it when the sizes are the same: a second item takes no new large block.
TEST_F(CompressImages, SecondItemOfTheSameSizeReusesTheFirstOnesBuffers) {
  write_jpeg(in("photo.jpg"), 2400, 1600);
  write_png(in("art.png"), 800, 600);
  CompressItem smaller = item(in("photo.jpg"));
  smaller.width = 1200;
  smaller.keep_aspect = true;
  CompressItem png = item(in("art.png"), "png");
  png.width = 500;
  png.keep_aspect = true;
  for (const CompressItem& one :
       {smaller, item(in("photo.jpg")), png, item(in("art.png"), "png")}) {
    const std::size_t before = testing::large_allocations();
    compress_images({one}, out());
    const std::size_t first = testing::large_allocations() - before;
    compress_images({one, one}, out());
    const std::size_t both = testing::large_allocations() - before - first;
    EXPECT_GT(first, 0u) << one.input;
    EXPECT_EQ(both, first) << one.input << " " << one.format;
  }
}

// A JPEG source is resampled while it decodes: it is never held whole, and what comes out is
// what the resize of the whole decoded image gives.
TEST_F(CompressImages, ResizedJpegIsNeverHeldWhole) {
  write_jpeg(in("photo.jpg"), 2400, 1600);
  CompressItem smaller = item(in("photo.jpg"), "png");
  smaller.width = 600;
  smaller.keep_aspect = true;
  testing::reset_largest_allocation();
  const auto answer = compress_images({smaller}, out());
  const std::size_t largest = testing::largest_allocation();
  ASSERT_TRUE(answer[0]["ok"].get<bool>()) << answer.dump();
  // The file itself is read whole into a pooled buffer (this one, of fine stripes, is larger
  // than most, and the buffer has a head of 64 bytes), its decoded pixels never.
  EXPECT_LT(largest, std::max<std::size_t>(std::size_t{2400} * 1600 * 3 / 4,
                                           fs::file_size(in("photo.jpg")) + 65));

  auto source = imaging::decode_file(in("photo.jpg"));
  ASSERT_TRUE(source);
  auto expected = imaging::resize_lanczos3(source.value(), 600, 400);
  auto written = imaging::decode_file(out() + "/photo.png");
  ASSERT_TRUE(expected);
  ASSERT_TRUE(written);
  ASSERT_EQ(written.value().pixels.size(), std::size_t{600} * 400 * 4);
  for (std::size_t i = 0, j = 0; i < expected.value().pixels.size(); i += 3, j += 4) {
    ASSERT_EQ(std::memcmp(&expected.value().pixels[i], &written.value().pixels[j], 3), 0) << i;
  }
}

// A JPEG cut in the middle of its scan, with its end marker put back, fails while it is resampled
// as it fails when decoded whole, and leaves no file; the item after it is written.
TEST_F(CompressImages, DamagedJpegFailsWhileItIsResampled) {
  write_jpeg(in("whole.jpg"), 640, 480);
  std::ifstream whole(in("whole.jpg"), std::ios::binary);
  std::vector<char> bytes(std::istreambuf_iterator<char>(whole), {});
  bytes.resize(bytes.size() / 2);
  bytes.insert(bytes.end(), {'\xFF', '\xD9'});
  std::ofstream(in("cut.jpg"), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  CompressItem cut = item(in("cut.jpg"));
  cut.width = 200;
  cut.keep_aspect = true;
  const auto answer = compress_images({cut, item(in("whole.jpg"))}, out());
  EXPECT_FALSE(answer[0]["ok"].get<bool>());
  EXPECT_EQ(answer[0]["error"], imaging::decode_file(in("cut.jpg").string()).error());
  EXPECT_FALSE(fs::exists(out() + "/cut.jpg"));
  EXPECT_TRUE(answer[1]["ok"].get<bool>());
}

TEST_F(CompressImages, SpecialFilesFailWithoutBlockingTheBatch) {
  ASSERT_EQ(::mkfifo(in("pipe.png").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", in("zero.pnm"));
  fs::create_directories(in("folder.jpg"));
  write_jpeg(in("a.jpg"), 8, 8);
  const auto answer = compress_images(
      {item(in("pipe.png")), item(in("zero.pnm")), item(in("folder.jpg")), item(in("a.jpg"))},
      out());
  EXPECT_EQ(answer[0]["error"], "not a regular file");
  EXPECT_EQ(answer[1]["error"], "not a regular file");
  EXPECT_EQ(answer[2]["error"], "not a regular file");
  EXPECT_TRUE(answer[3]["ok"].get<bool>());
}

TEST_F(CompressImages, EmptyItemsStillCreateTheFolderWithItsParents) {
  const std::string nested = out() + "/deeper/still";
  EXPECT_EQ(compress_images({}, nested), nlohmann::ordered_json::array());
  EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(CompressImages, DefaultFolderIsOrvandelInHomeOrElseInTheWorkingFolder) {
  write_jpeg(in("a.jpg"), 8, 8);
  const char* saved_home = std::getenv("HOME");
  const std::string home = saved_home ? saved_home : "";
  const fs::path saved_cwd = fs::current_path();
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  const auto in_home = compress_images({item(in("a.jpg"))}, std::nullopt);
  EXPECT_EQ(in_home[0]["output"], (root_ / "home" / "Orvandel" / "a.jpg").string());
  ::unsetenv("HOME");
  fs::current_path(root_);
  const auto in_cwd = compress_images({item(in("a.jpg"))}, std::nullopt);
  const auto in_empty = compress_images({item(in("a.jpg"))}, std::string());
  fs::current_path(saved_cwd);
  if (saved_home) ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(in_cwd[0]["output"], "./Orvandel/a.jpg");
  EXPECT_TRUE(fs::exists(root_ / "Orvandel" / "a.jpg"));
  EXPECT_EQ(in_empty[0]["output"], "a.jpg");
  EXPECT_TRUE(fs::exists(root_ / "a.jpg"));
}

TEST_F(CompressImages, BadItemsFailAloneWithTheirErrorTexts) {
  write_jpeg(in("a.jpg"), 8, 8);
  std::ofstream(in("b.heic")) << "not decoded";
  std::ofstream(in("c.jpg")) << "corrupt";
  std::ofstream(root_ / "file") << "a file, not a folder";
  CompressItem huge = item(in("a.jpg"));
  huge.width = 100000;
  huge.height = 100000;
  const auto answer = compress_images(
      {item(in("b.heic")), item(in("c.jpg")), huge, item(in("missing.png")), item(in("a.jpg"))},
      out());
  for (int k = 0; k < 4; ++k) {
    EXPECT_FALSE(answer[k]["ok"].get<bool>()) << k;
    EXPECT_FALSE(answer[k]["error"].get<std::string>().empty()) << k;
  }
  EXPECT_NE(answer[2]["error"].get<std::string>().find("512 MiB"), std::string::npos);
  EXPECT_TRUE(answer[4]["ok"].get<bool>());
  EXPECT_EQ(std::distance(fs::directory_iterator(out()), fs::directory_iterator()), 1);

  const auto not_a_folder = compress_images({item(in("a.jpg"))}, (root_ / "file").string());
  EXPECT_EQ(not_a_folder[0]["error"], "Not a directory (os error 20)");
}

TEST_F(CompressImages, ErrorTextsQuotingBytesOfTheFileStayWritableJson) {
  // An OpenEXR header naming one attribute twice with two types: the library's message quotes
  // the name, here two bytes that are not UTF-8.
  const std::string attribute = std::string("\xff\xfe", 2) + '\0';
  std::string exr = std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
  exr += attribute + std::string("int\0\4\0\0\0\1\0\0\0", 12);
  exr += attribute + std::string("float\0\4\0\0\0\0\0\x80\x3f", 14);
  exr += std::string(65, '\0');
  std::ofstream(in("bad.exr"), std::ios::binary) << exr;
  write_jpeg(in("a.jpg"), 8, 8);
  const auto answer = compress_images({item(in("bad.exr")), item(in("a.jpg"))}, out());
  std::string text;
  ASSERT_NO_THROW(text = answer.dump());
  const std::string error = answer[0]["error"].get<std::string>();
  EXPECT_NE(error.find("\xef\xbf\xbd\xef\xbf\xbd"), std::string::npos) << text;
  EXPECT_EQ(error.find('\xff'), std::string::npos) << text;
  EXPECT_TRUE(answer[1]["ok"].get<bool>()) << text;
}

TEST_F(CompressImages, PathsHoldingANulByteFailWithoutTouchingTheShorterPath) {
  // Cut at the NUL, every candidate would name the folder itself: the search for a free name
  // never ended, and files went where nobody asked.
  write_jpeg(in("a"), 8, 8);
  write_jpeg(in("a.jpg"), 8, 8);
  const std::string folder = out() + std::string("\0x", 2);
  const auto in_folder = compress_images({item(in("a.jpg"))}, folder);
  EXPECT_EQ(in_folder[0]["error"], "the path contains a NUL byte");
  EXPECT_FALSE(fs::exists(out()));
  const std::string input = in("a").string() + std::string("\0.jpg", 5);
  const auto from_input = compress_images({item(input)}, out());
  EXPECT_FALSE(from_input[0]["ok"].get<bool>());
  EXPECT_EQ(from_input[0]["error"], "the path contains a NUL byte");
  EXPECT_TRUE(fs::is_empty(out()));
}

TEST_F(CompressImages, FileCreatedByAnotherProgramAfterTheExistenceTestIsSkipped) {
  // A dangling link passes the existence test (its metadata cannot be read), yet the name is
  // taken: the exclusive creation refuses it and the next number is used; the link's target
  // is never created.
  fs::create_directories(out());
  fs::create_symlink(root_ / "elsewhere.jpg", out() + "/photo.jpg");
  auto created = create_output_file(out(), "photo", "jpg");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created.value().path, out() + "/photo_1.jpg");
  ::close(created.value().fd);
  EXPECT_FALSE(fs::exists(root_ / "elsewhere.jpg"));
}

TEST_F(CompressImages, FailedFinalFlushFailsTheItem) {
  write_jpeg(in("a.jpg"), 16, 16);
  // The small JPEG sits wholly in the write buffer until the final flush, which then meets a
  // file size limit of 100 bytes.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const auto answer = compress_images({item(in("a.jpg"))}, out());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);
  EXPECT_FALSE(answer[0]["ok"].get<bool>());
  EXPECT_EQ(answer[0]["output"], "");
  EXPECT_EQ(answer[0]["error"], "File too large (os error 27)");
  // A failed write leaves what it wrote.
  EXPECT_TRUE(fs::exists(out() + "/a.jpg"));
}

}  // namespace
}  // namespace orvandel
