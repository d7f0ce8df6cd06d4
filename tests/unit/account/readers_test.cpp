// The JSON member readers and the user record, case by case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "account/json_readers.h"
#include "account/user_auth_state.h"

namespace orvandel {
namespace {

// The member "succ" of a reply written as JSON text; an empty text means the member is missing.
nlohmann::json reply_with_member(const std::string& member_json) {
  // An empty text builds an object without "succ", so the missing-member case is tested without
  // parsing an empty text.
  if (member_json.empty()) return nlohmann::json::parse(R"({"other":1})");
  // The member text is spliced in raw, so each case must be valid JSON, and string cases carry
  // their own quotes.
  return nlohmann::json::parse(R"({"succ":)" + member_json + "}");
}

// Success is boolean true, the integer 1, or a string that is "1", "true" or "success" after
// trimming Unicode blanks, in lower, upper or title case. Floats such as 1.0 or 1e0 fail, as do
// other integers, other words, inner blanks, null, containers and a missing member.
TEST(ValueIsSuccess, JudgesEveryKindOfMember) {
  const struct {
    const char* member;
    bool success;
  } cases[] = {
      {"true", true},
      {"1", true},
      {R"("1")", true},
      {R"("  1 ")", true},
      {R"("\u00a01\u3000")", true},
      {R"("true")", true},
      {R"("TRUE")", true},
      {R"("True")", true},
      {R"("success")", true},
      {R"("SUCCESS")", true},
      {R"("Success")", true},
      {R"("true\n")", true},
      {R"("success\n")", true},
      {"false", false},
      {"0", false},
      {"2", false},
      {"-1", false},
      {"1.0", false},
      {"1e0", false},
      {R"("1.0")", false},
      {R"("yes")", false},
      {R"("t")", false},
      {R"("")", false},
      {R"("tr ue")", false},
      {"null", false},
      {"[1]", false},
      {R"({"a":1})", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const nlohmann::json reply = reply_with_member(c.member);
    EXPECT_EQ(value_is_success(json_member(reply, "succ")), c.success) << "succ = " << c.member;
  }
}

// Unlike value_is_success, null, containers and a missing member give no answer rather than false,
// while any other scalar that is not a success gives false.
TEST(ValueToBool, TellsFalseFromNothingToJudge) {
  const struct {
    const char* member;
    std::optional<bool> truth;
  } cases[] = {
      {"true", true},       {R"(" success ")", true}, {"0", false},
      {R"("no")", false},   {"1.0", false},           {"null", std::nullopt},
      {"[]", std::nullopt}, {"{}", std::nullopt},     {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const nlohmann::json reply = reply_with_member(c.member);
    EXPECT_EQ(value_to_bool(json_member(reply, "succ")), c.truth) << "succ = " << c.member;
  }
}

// json_member on an array, string, number, boolean or null finds nothing, so success is false.
TEST(ValueIsSuccess, MembersOfNonObjectsAreAbsent) {
  for (const char* text : {"[1]", R"("succ")", "1", "true", "null"}) {
    EXPECT_FALSE(value_is_success(json_member(nlohmann::json::parse(text), "succ"))) << text;
  }
}

// Booleans become "1" or "0", and integers keep every digit up to the unsigned 64-bit maximum.
// Floats keep a decimal point, as in "1000.0" for 1e3, and strings come back untrimmed. null,
// containers and a missing member give nothing.
TEST(ValueToString, WritesScalarsAndLeavesTheRestAbsent) {
  const struct {
    const char* member;
    std::optional<std::string> text;
  } cases[] = {
      {"true", "1"},
      {"false", "0"},
      {"10086", "10086"},
      {"-5", "-5"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"1.5", "1.5"},
      {"1e3", "1000.0"},
      {R"("  keep blanks ")", "  keep blanks "},
      {R"("")", ""},
      {R"("昵称")", "昵称"},
      {"null", std::nullopt},
      {"[1,2]", std::nullopt},
      {R"({"a":1})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const nlohmann::json reply = reply_with_member(c.member);
    EXPECT_EQ(value_to_string(json_member(reply, "succ")), c.text) << "member = " << c.member;
  }
}

TEST(JsonMember, LastOfARepeatedKeyCounts) {
  // With a repeated key the parser keeps the last one, so "succ":1 wins over 0.
  const auto value = parse_json_text(R"({"succ":0,"succ":1})");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value_is_success(json_member(value.value(), "succ")));
}

// uid and token are required and are read by the scalar rules, so true gives "1" and 42 gives
// "42". A missing or null nickName falls back to "用户" followed by the uid, while an empty or blank
// one is kept. When both uid and token are missing, the uid is reported, and a user that is not an
// object also reports a missing uid.
TEST(ParseUserAuthState, ReadsTheRecordOrSaysWhatIsMissing) {
  const struct {
    const char* user;
    const char* uid;
    const char* token;
    const char* nick_name;
    const char* error;
  } cases[] = {
      {R"({"uid":"7","token":"t","nickName":"小明"})", "7", "t", "小明", nullptr},
      {R"({"uid":10001,"token":"t"})", "10001", "t", "用户10001", nullptr},
      {R"({"uid":10001,"token":"t","nickName":null})", "10001", "t", "用户10001", nullptr},
      {R"({"uid":10001,"token":"t","nickName":""})", "10001", "t", "", nullptr},
      {R"({"uid":10001,"token":"t","nickName":"  "})", "10001", "t", "  ", nullptr},
      {R"({"uid":true,"token":42,"nickName":false})", "1", "42", "0", nullptr},
      {R"({"uid":"7","token":"t","extra":[1]})", "7", "t", "用户7", nullptr},
      {R"({"token":"t"})", nullptr, nullptr, nullptr, "缺少 uid"},
      {R"({"uid":null,"token":"t"})", nullptr, nullptr, nullptr, "缺少 uid"},
      {R"({"uid":["7"],"token":"t"})", nullptr, nullptr, nullptr, "缺少 uid"},
      {R"({"uid":"7"})", nullptr, nullptr, nullptr, "缺少 token"},
      {R"({"uid":"7","token":{}})", nullptr, nullptr, nullptr, "缺少 token"},
      {"null", nullptr, nullptr, nullptr, "缺少 uid"},
      {R"(["7","t"])", nullptr, nullptr, nullptr, "缺少 uid"},
      {R"("7")", nullptr, nullptr, nullptr, "缺少 uid"},
  };
  for (const auto& c : cases) {
    const auto record = parse_user_auth_state(nlohmann::json::parse(c.user));
    if (c.error != nullptr) {
      ASSERT_FALSE(record.ok()) << c.user;
      EXPECT_EQ(record.error(), c.error) << c.user;
      continue;
    }
    ASSERT_TRUE(record.ok()) << c.user << ": " << record.error();
    EXPECT_EQ(record.value().uid, c.uid) << c.user;
    EXPECT_EQ(record.value().token, c.token) << c.user;
    EXPECT_EQ(record.value().nickName, c.nick_name) << c.user;
  }
}

// Members come out in declaration order (uid, token, nickName) rather than sorted, and the quote
// inside the token is escaped.
TEST(UserAuthStateJson, IsCompactWithMembersInOrder) {
  const UserAuthState user{"10001", "tk\"1", "小明"};
  EXPECT_EQ(to_json(user).dump(), R"({"uid":"10001","token":"tk\"1","nickName":"小明"})");
}

TEST(ParseJsonText, AcceptsOneValueOfAnyKind) {
  // One JSON value of any kind is accepted at the top level, with blanks or newlines around it.
  for (const char* text : {"{}", "[]", R"( "x" )", "12", "true", "null", "\n[1]\n"}) {
    EXPECT_TRUE(parse_json_text(text).ok()) << text;
  }
}

TEST(ParseJsonText, DescribesTheFaultWithItsPlace) {
  // Empty text, HTML, trailing text, a cut-short array and a lone surrogate escape all fail with a
  // message that names the line and column.
  for (const char* text : {"", "<html></html>", "{} x", "[1,", R"({"a":"\ud800"})"}) {
    const auto value = parse_json_text(text);
    ASSERT_FALSE(value.ok()) << text;
    EXPECT_NE(value.error().find("line 1, column"), std::string::npos) << value.error();
  }
}

// The limit is 512 levels: 512 nested arrays parse, 513 fail with this exact message, and 100000
// fail with a message that mentions nesting.
TEST(ParseJsonText, RefusesNestingThatWouldExhaustTheStack) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const auto value = parse_json_text(deep);
  ASSERT_FALSE(value.ok());
  EXPECT_NE(value.error().find("nesting"), std::string::npos);
  EXPECT_TRUE(parse_json_text(std::string(100, '[') + std::string(100, ']')).ok());
  EXPECT_TRUE(parse_json_text(std::string(512, '[') + std::string(512, ']')).ok());
  EXPECT_EQ(parse_json_text(std::string(513, '[') + std::string(513, ']')).error(),
            "JSON nesting deeper than 512 levels");
}

// Unlike to_json, keys are sorted by byte value, so "Code" (0x43) and "_x" (0x5F) come before
// "msg" (0x6D) and "succ". Nested objects are sorted too, and escaped quotes stay escaped.
TEST(CompactJsonText, SortsKeysByteWiseAndAddsNoBlanks) {
  const auto value = parse_json_text(R"({ "succ" : 0, "msg" : "无效 \"token\"", "Code": [1, 2.5],
                                          "_x": {"b": null, "a": true} })");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(compact_json_text(value.value()),
            R"({"Code":[1,2.5],"_x":{"a":true,"b":null},"msg":"无效 \"token\"","succ":0})");
}

}  // namespace
}  // namespace orvandel
