/*
 * Tests the JSON argument readers used by commands. read_required and read_optional look up a key
 * in a command's argument object, read_json_value converts one value to a C++ type with range
 * checks, and read_required_with runs a custom reader on the value. The readers that take a key
 * prefix their errors with "invalid argument <key> of command <command>: " and then the finding,
 * while read_json_value returns the finding alone.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orvandel {
namespace {

using nlohmann::json;

struct RequiredCase {
  const char* what;
  json args;
  bool ok;
  // Expected finding, or empty when the read must succeed.
  const char* message;  // the reader's finding after "invalid argument mail of command login: "
};

TEST(Arguments, RequiredStringTable) {
  // Arguments that are not an object, arrays and binary included, count as missing the key rather
  // than as a type error; null is a type error for a required string.
  const RequiredCase cases[] = {
      {"present", {{"mail", "a@b.c"}}, true, ""},
      {"extra keys ignored", {{"mail", "a@b.c"}, {"other", 1}}, true, ""},
      {"missing", json::object(), false, "login misses the required key mail"},
      {"args not an object", json::array({"a@b.c"}), false, "login misses the required key mail"},
      {"raw bytes", json::binary({1, 2, 3}), false, "login misses the required key mail"},
      {"wrong type", {{"mail", 5}}, false, "type must be string, but is number"},
      {"null is not a string", {{"mail", nullptr}}, false, "type must be string, but is null"},
  };
  for (const auto& c : cases) {
    auto read = read_required<std::string>("login", c.args, "mail");
    EXPECT_EQ(read.ok(), c.ok) << c.what;
    if (c.ok)
      EXPECT_EQ(read.value(), "a@b.c") << c.what;
    else
      EXPECT_EQ(read.error(), std::string("invalid argument mail of command login: ") + c.message)
          << c.what;
  }
}

TEST(Arguments, OptionalTreatsNullAsAbsent) {
  // An absent key and an explicit null both give success with an empty optional.
  for (const json& args : {json::object(), json{{"outputDir", nullptr}}}) {
    auto read = read_optional<std::string>("compress_images", args, "outputDir");
    ASSERT_TRUE(read.ok()) << args;
    EXPECT_FALSE(read.value().has_value());
  }
  auto given =
      read_optional<std::string>("compress_images", {{"outputDir", "/tmp/x"}}, "outputDir");
  EXPECT_EQ(given.value(), "/tmp/x");
  auto wrong = read_optional<std::string>("compress_images", {{"outputDir", 3}}, "outputDir");
  EXPECT_EQ(wrong.error(),
            "invalid argument outputDir of command compress_images: type must be string, but is "
            "number");
}

TEST(Arguments, IntegersAreRangeChecked) {
  // 255 is the top of uint8_t; 300 is refused with the allowed range in the message, -1 is refused
  // for an unsigned type, and 1.5 is refused because it is not an integer.
  EXPECT_EQ(read_json_value<std::uint8_t>(json(255)).value(), 255);
  EXPECT_EQ(read_json_value<std::int32_t>(json(-7)).value(), -7);
  EXPECT_EQ(read_json_value<std::uint8_t>(json(300)).error(),
            "number 300 is out of range: expected an integer from 0 to 255");
  EXPECT_FALSE(read_json_value<std::uint8_t>(json(-1)).ok());
  EXPECT_FALSE(read_json_value<std::uint32_t>(json(1.5)).ok());
  EXPECT_EQ(read_json_value<std::uint8_t>(json("9")).error(), "type must be number, but is string");
  // A number is not accepted as a boolean.
  EXPECT_EQ(read_json_value<bool>(json(1)).error(), "type must be boolean, but is number");
}

TEST(Arguments, CustomReaderFailureIsWrappedWithKeyAndCommand) {
  // The reader always fails, to show that the key-and-command prefix is added in front of whatever
  // a custom reader reports.
  auto reader = [](const json&) -> Outcome<int> { return fail("item 0: bad format"); };
  auto read =
      read_required_with<int>("compress_images", {{"items", json::array()}}, "items", reader);
  EXPECT_EQ(read.error(), "invalid argument items of command compress_images: item 0: bad format");
}

}  // namespace
}  // namespace orvandel
