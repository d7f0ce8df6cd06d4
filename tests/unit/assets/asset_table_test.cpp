// The compiled-in asset table of this build: its ten files, their streams and the script hashes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/assets/assets.h"
#include "shell/assets/serving.h"

namespace orvandel {
namespace {

// The window size a Brotli stream declares in its first bits (RFC 7932, section 9.2).
int declared_window_bits(AssetBytes stream) {
  // The first 16 bits are read little-endian; a one-byte stream gets zeros for the missing byte.
  unsigned bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
  if ((bits & 1) == 0) return 16;
  // Example: a first byte of 0x0B has bit 0 set and 101 (5) in the next three bits, giving 17 + 5
  // = 22, the window these tests expect.
  if (unsigned n = (bits >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  unsigned m = (bits >> 4) & 7;
  // Both three-bit fields zero: m == 0 means 17, and any other m gives 8 + m, a window from 9 to
  // 15.
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

// Builds a CSP hash source: the SHA-256 digest, base64-encoded and wrapped as 'sha256-…'. 32
// digest bytes give 44 base64 characters, plus the seven-character prefix and two quotes, for 53.
std::string sha256_source(const std::vector<std::uint8_t>& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  // EVP_EncodeBlock also writes a terminating NUL, and 128 bytes leave room for the base64 of even
  // the longest digest.
  unsigned char base64[128];
  int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), written) + "'";
}

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Reads a big-endian 32-bit value with no bounds check: the caller must make sure at + 4 does not
// exceed the size.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Width, height, bit depth and colour type from a PNG's header.
std::vector<unsigned> png_header(const std::vector<std::uint8_t>& png, std::size_t at = 0) {
  // After the 8-byte PNG signature come IHDR's 4-byte length and 4-byte type, so width sits at 16,
  // height at 20, then bit depth at 24 and colour type at 25.
  return {be32(png, at + 16), be32(png, at + 20), png[at + 24], png[at + 25]};
}

class AssetTable : public ::testing::Test {
 protected:
  EmbeddedAssets table = embedded_assets();

  // The regex must match the whole key. Zero or several matches record a failure; the first match
  // is still returned, or an empty string when there is none.
  std::string key_matching(const std::string& pattern) {
    std::vector<std::string> found;
    for (const auto& [key, stream] : table.files)
      if (std::regex_match(key, std::regex(pattern))) found.push_back(key);
    EXPECT_EQ(found.size(), 1u) << pattern;
    return found.empty() ? "" : found.front();
  }
  // A stream that fails to decompress records a failure and yields empty bytes, so the calling
  // test goes on to its own checks.
  std::vector<std::uint8_t> content(const std::string& key) {
    auto decoded = decompress_asset(table.files.at(key));
    EXPECT_TRUE(decoded.has_value()) << key;
    return decoded.value_or(std::vector<std::uint8_t>{});
  }
};

// Eight characters of the base64url alphabet, the tag in each bundled file name.
const std::string kTag = "[A-Za-z0-9_-]{8}";

TEST_F(AssetTable, HoldsExactlyTheTenFiles) {
  EXPECT_EQ(table.files.size(), 10u);
  for (const std::string& pattern :
       {std::string("/index\\.html"), std::string("/favicon\\.ico"),
        std::string("/icons/icon-16\\.png"), std::string("/icons/icon-32\\.png"),
        "/assets/index-" + kTag + "\\.js", "/assets/index-" + kTag + "\\.css",
        "/assets/dialog-" + kTag + "\\.js", "/assets/fs-" + kTag + "\\.js",
        "/assets/webview-" + kTag + "\\.js", "/assets/path-" + kTag + "\\.js"})
    key_matching(pattern);
  EXPECT_TRUE(table.page_hashes.empty());
}

TEST_F(AssetTable, EveryStreamDeclaresA22BitWindowAndDecodes) {
  for (const auto& [key, stream] : table.files) {
    SCOPED_TRACE(key);
    ASSERT_FALSE(stream.empty());
    // 22 window bits is the Brotli window these streams are expected to declare.
    EXPECT_EQ(declared_window_bits(stream), 22);
    EXPECT_FALSE(content(key).empty());
  }
}

TEST_F(AssetTable, ScriptHashesFollowTheScriptsInOrder) {
  const std::vector<std::string> scripts = {
      key_matching("/assets/index-.*\\.js"), key_matching("/assets/dialog-.*\\.js"),
      key_matching("/assets/fs-.*\\.js"), key_matching("/assets/webview-.*\\.js"),
      key_matching("/assets/path-.*\\.js")};
  ASSERT_EQ(table.script_hashes.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    SCOPED_TRACE(scripts[i]);
    EXPECT_EQ(table.script_hashes[i].kind, CspSourceKind::Script);
    EXPECT_EQ(table.script_hashes[i].value.size(), 53u);
    // Hashes must come in the order index, dialog, fs, webview, path, each equal to the hash of
    // that script's decompressed bytes.
    EXPECT_EQ(table.script_hashes[i].value, sha256_source(content(scripts[i])));
  }
}

TEST_F(AssetTable, ModulesReferToEachOtherByTheirNames) {
  const std::string page = text(content("/index.html"));
  const std::string main_key = key_matching("/assets/index-.*\\.js");
  const std::string style_key = key_matching("/assets/index-.*\\.css");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<script type=\"module\" crossorigin src=\"" + main_key + "\">"),
            std::string::npos);
  EXPECT_NE(page.find("<link rel=\"stylesheet\" crossorigin href=\"" + style_key + "\">"),
            std::string::npos);
  const std::string main_module = text(content(main_key));
  // substr(8) drops the eight characters of "/assets/", so "/assets/index-x.js" gives main_name
  // "./index-x.js", the relative form the modules use.
  const std::string main_name = "./" + main_key.substr(8);
  for (const char* binding : {"dialog", "fs", "webview", "path"}) {
    const std::string key = key_matching(std::string("/assets/") + binding + "-.*\\.js");
    SCOPED_TRACE(key);
    EXPECT_NE(main_module.find("./" + key.substr(8)),
              std::string::npos);                                      // loaded by the main module
    EXPECT_NE(text(content(key)).find(main_name), std::string::npos);  // imports the core back
  }
  const std::string path_name = "./" + key_matching("/assets/path-.*\\.js").substr(8);
  // The fs module must also import the path module.
  EXPECT_NE(text(content(key_matching("/assets/fs-.*\\.js"))).find(path_name), std::string::npos);
}

TEST_F(AssetTable, IconsHaveTheirSizes) {
  const auto ico = content("/favicon.ico");
  // The ICO header is 6 bytes and each directory entry 16, so three entries need at least 54
  // bytes.
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  EXPECT_EQ(ico[2] | ico[3] << 8, 1);  // an icon, not a cursor
  // Bytes 4 and 5 hold the image count, little-endian; it must be 3 for the loop below.
  ASSERT_EQ(ico[4] | ico[5] << 8, 3);
  const unsigned sides[] = {16, 32, 48};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t entry = 6 + 16 * i;
    EXPECT_EQ(ico[entry], sides[i]);
    EXPECT_EQ(ico[entry + 6] | ico[entry + 7] << 8, 32);  // bits per pixel
    // The image data offset sits at entry bytes 12 to 15, little-endian; only the low three bytes
    // are read here.
    const std::size_t offset = ico[entry + 12] | ico[entry + 13] << 8 | ico[entry + 14] << 16;
    // offset + 26 must lie inside the file because png_header reads up to offset + 25.
    ASSERT_LT(offset + 26, ico.size());
    // 'P' is the second byte of the PNG signature.
    EXPECT_EQ(ico[offset + 1], 'P');  // PNG-coded
    // Bit depth 8 with colour type 6 means 8-bit RGBA.
    EXPECT_EQ(png_header(ico, offset), (std::vector<unsigned>{sides[i], sides[i], 8, 6}));
  }
  EXPECT_EQ(png_header(content("/icons/icon-16.png")), (std::vector<unsigned>{16, 16, 8, 6}));
  EXPECT_EQ(png_header(content("/icons/icon-32.png")), (std::vector<unsigned>{32, 32, 8, 6}));
}

}  // namespace
}  // namespace orvandel
