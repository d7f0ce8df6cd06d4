// The two parses of the context's own constants.
#include <gtest/gtest.h>

#include "app/semantic_version.h"
#include "app/url.h"

namespace orvandel {
namespace {

// Each row pairs a text with the fields it must parse to (major, minor, patch, pre-release,
// build), and the loop also requires to_string to give back the exact text, so parsing loses
// nothing.
TEST(SemanticVersion, Parses) {
  const std::pair<const char*, SemanticVersion> good[] = {
      {"0.1.0", {0, 1, 0, "", ""}},
      {"1.22.333", {1, 22, 333, "", ""}},
      {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-rc-1+build.5", {1, 0, 0, "rc-1", "build.5"}},
      {"1.0.0+001", {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
  };
  for (const auto& [text, version] : good) {
    auto parsed = parse_semantic_version(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed.value(), version) << text;
    EXPECT_EQ(to_string(parsed.value()), text);
  }
  // Rejected are a missing or extra part, a leading zero in a number, a "v" prefix, an empty or
  // leading-zero pre-release identifier, an empty build, surrounding space, a negative part and a
  // major of twenty nines, above the largest 64-bit value.
  for (const char* bad : {"", "0.1", "0.1.0.0", "01.1.0", "0.1.x", "v0.1.0", "0.1.0-", "0.1.0-01",
                          "0.1.0+", "0.1.0-a..b", " 0.1.0", "0.-1.0", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(Url, Parses) {
  auto dev = parse_url("http://localhost:5173/");
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev.value().scheme, "http");
  EXPECT_EQ(dev.value().host, "localhost");
  EXPECT_EQ(dev.value().port, std::optional<std::uint16_t>(5173));
  EXPECT_EQ(dev.value().path, "/");

  auto plain = parse_url("https://example.org/a/b");
  ASSERT_TRUE(plain);
  // A URL without an explicit port leaves port empty rather than filling in the scheme's default.
  EXPECT_FALSE(plain.value().port.has_value());
  EXPECT_EQ(plain.value().path, "/a/b");

  // Rejected are a missing scheme, a scheme with no host, a space in the host and an unclosed
  // bracketed IPv6 host.
  for (const char* bad : {"", "localhost:5173", "http://", "http://local host/", "http://[::1/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
}

}  // namespace
}  // namespace orvandel
