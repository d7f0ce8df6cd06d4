/*
 * Tests open_external_url and its helper trim_unicode_whitespace. The FakeOpener fixture puts a
 * shell script named kLinkOpener first on PATH; it writes its argument count, each argument and
 * OPENER_MARK to a record file, each followed by '|', then runs a chosen exit line. From that
 * record the tests check that the link reaches the opener as one untouched argument, that only
 * lowercase http and https links start it, and how failures are reported.
 */
#include "commands/open_external_url.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/child_environment.h"
#include "common/text.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

// Only White_Space characters at the two ends are removed; inner spaces and zero-width spaces
// stay.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\r\nhttps://a.b/c d\n ", "https://a.b/c d"},
      {"\u00a0\u3000https://x\u2029\u205f\u0085", "https://x"},
      {"\u200bhttps://x", "\u200bhttps://x"},  // zero-width space is not White_Space
      {"https://x/\u00e9", "https://x/\u00e9"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
}

// A stand-in opener on PATH that records how it was called, and the caller's environment.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the process id, so concurrent test processes do not share a
    // record file.
    dir_ = fs::temp_directory_path() / ("opener-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    record_ = dir_ / "record";
    old_path_ = getenv("PATH");
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void install(const std::string& exit_line) {
    // The script takes the name open_external_url runs, kLinkOpener.
    auto script = dir_ / kLinkOpener;
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" \"$OPENER_MARK\" > '"
                          << record_.string() << "'\n"
                          << exit_line << "\n";
    // owner_all includes execute permission, so the script can run.
    fs::permissions(script, fs::perms::owner_all);
    // The fixture directory comes first so its opener is found before any system one, while
    // /usr/bin and /bin keep sh and printf reachable.
    setenv("PATH", (dir_.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("OPENER_MARK", "inherited", 1);
  }
  std::string recorded() {
    std::stringstream text;
    // An absent record file yields an empty string.
    text << std::ifstream(record_).rdbuf();
    return text.str();
  }
  fs::path dir_, record_;
  std::string old_path_;
};

TEST_F(FakeOpener, PassesTheTrimmedLinkAsOneArgumentAndIgnoresExitStatus) {
  struct Case {
    std::string exit_line;
    std::string url;
    std::string seen;
  } cases[] = {
      {"exit 0", "  https://example.org/a b?c=d&e;f  \n", "1|https://example.org/a b?c=d&e;f|"},
      {"exit 3", "http://", "1|http://|"},
      {"kill -9 $$", "\thttp://$(touch x)/", "1|http://$(touch x)/|"},
  };
  // The exit status is ignored: "exit 3" and the script killing itself still count as success, and
  // "$(touch x)" arrives unexpanded.
  for (const auto& c : cases) {
    install(c.exit_line);
    auto opened = open_external_url(c.url);
    EXPECT_TRUE(opened.ok()) << c.url;
    EXPECT_EQ(recorded(), c.seen + "inherited|") << c.url;
    // The record is removed so the next case cannot read a stale one.
    fs::remove(record_);
  }
}

TEST_F(FakeOpener, GetsTheUsersValueOfWhatTheShellSetForTheWebProcesses) {
  install("exit 0");
  // set_for_web_processes changes this process's environment, yet the opener still gets
  // "inherited", the value from before that call.
  set_for_web_processes("OPENER_MARK", "for the web processes");
  ASSERT_STREQ(getenv("OPENER_MARK"), "for the web processes");
  ASSERT_TRUE(open_external_url("https://example.org").ok());
  EXPECT_EQ(recorded(), "1|https://example.org|inherited|");
}

TEST_F(FakeOpener, RefusesOtherSchemesWithoutStartingAnything) {
  install("exit 0");
  // The scheme check is case-sensitive, and a leading zero-width space is not trimmed, so those
  // links fail too.
  for (const char* url :
       {"", "  ", "HTTPS://example.org", "Http://x", "mailto:a@b.c", "file:///etc/passwd",
        "javascript:alert(1)", "orvandel://x", "\u200bhttps://x"}) {
    auto opened = open_external_url(url);
    ASSERT_FALSE(opened.ok()) << url;
    EXPECT_EQ(opened.error(), "仅支持 http/https 链接") << url;
  }
  // None of the refused links started the opener.
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(FakeOpener, ALinkHoldingANulIsNotCutShort) {
  install("exit 0");
  // The explicit length keeps the NUL inside the string; the link is refused with EINVAL rather
  // than passed on shortened.
  auto opened = open_external_url(std::string("https://example.org/\0.evil", 26));
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "打开链接失败: Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(FakeOpener, MissingOpenerReportsTheSystemError) {
  // PATH names only the fixture directory, which holds no opener yet, so the lookup fails with
  // ENOENT, reported with the system's text and number.
  setenv("PATH", dir_.c_str(), 1);  // holds no opener
  auto opened = open_external_url("https://example.org");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "打开链接失败: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace orvandel
