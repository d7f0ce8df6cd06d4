/*
 * Checks how a call's percent-encoded name and body bytes become a message, and how a reply is
 * encoded back. parse_message decodes the name, parses the JSON arguments up to a nesting limit,
 * splits off raw bytes after the first NUL and refuses bodies over kMaxMessageBytes.
 * parse_call_body takes the body by value, and encode_reply turns a Reply into a status, a content
 * type and a text body or raw bytes.
 */
#include <gtest/gtest.h>

#include "shell/channel/message.h"

namespace orvandel {
namespace {

// Copies every character of the view, so NULs inside the string are kept.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Depth counts the outer object: {"payload": followed by 511 brackets is 512 levels and parses,
// while 512 brackets make 513 levels and fail.
TEST(ChannelMessage, ParseTable) {
  struct Case {
    const char* what;
    std::string name;
    std::string body;
    const char* error;  // nullptr when it parses
  } cases[] = {
      {"no arguments", "fs%3Aexists", "", nullptr},
      {"object", "open_external_url", R"({"url":"https://x","url":"https://y"})", nullptr},
      {"not JSON", "fs:exists", "{nope", "malformed call: the arguments are not JSON: "},
      {"no name", "", "{}", "malformed call: no command name"},
      {"bad escape", "fs%3", "{}", "malformed call: bad percent-encoding in the name"},
      {"512 levels", "event:emit",
       R"({"payload":)" + std::string(511, '[') + std::string(511, ']') + "}", nullptr},
      {"513 levels", "event:emit",
       R"({"payload":)" + std::string(512, '[') + std::string(512, ']') + "}",
       "malformed call: JSON nesting deeper than 512 levels"},
      {"a million levels, objects", "event:emit",
       R"({"payload":)" +
           [] {
             // One million object openings with nothing closed; the expected error is the depth
             // limit, not a truncated document.
             std::string deep;
             for (int i = 0; i < 1'000'000; ++i) deep += R"({"a":)";
             return deep;
           }(),
       "malformed call: JSON nesting deeper than 512 levels"},
      {"a million levels, arrays", "event:emit", std::string(1'000'000, '['),
       "malformed call: JSON nesting deeper than 512 levels"},
  };
  // Only the start of each error is compared, because the JSON parser's own detail may follow the
  // fixed text.
  for (const auto& c : cases) {
    auto body = bytes_of(c.body);
    auto parsed = parse_message(c.name, body);
    EXPECT_EQ(parsed.ok(), c.error == nullptr) << c.what;
    if (c.error) {
      EXPECT_TRUE(parsed.error().starts_with(c.error)) << c.what << parsed.error();
    }
  }
  auto dup = parse_message("open_external_url", bytes_of(R"({"url":"a","url":"b"})"));
  EXPECT_EQ(dup.value().args,
            nlohmann::json({{"url", "b"}}));  // a repeated key keeps its last value
  // %3A decodes to ':', and an empty body gives an empty object as the arguments.
  EXPECT_EQ(parse_message("fs%3Aexists", {}).value().name, "fs:exists");
  EXPECT_EQ(parse_message("x", {}).value().args, nlohmann::json::object());
}

TEST(ChannelMessage, BytesFollowTheFirstNul) {
  std::string body = R"({"path":"/a"})";
  body += '\0';
  body += std::string("\x00\x01\xff", 3);
  // JSON stops at the first NUL and everything after it becomes bytes, including a later NUL,
  // which gives 0, 1 and 255.
  auto parsed = parse_message("fs:write-file", bytes_of(body)).value();
  EXPECT_EQ(parsed.args["path"], "/a");
  EXPECT_TRUE(parsed.has_bytes);
  EXPECT_EQ(parsed.bytes, (std::vector<std::uint8_t>{0, 1, 255}));
}

// A file's bytes travel in the buffer they arrived or were read in: no copy of them is made.
TEST(ChannelMessage, RawBytesKeepTheirBuffer) {
  std::vector<std::uint8_t> body{'{', '}', 0, 1, 2, 3};
  const std::uint8_t* arrived = body.data();
  // With the body moved in, the bytes after "{}" and the NUL end up at the front of the same
  // allocation, and the pointer check shows no new buffer was made.
  auto outcome = parse_call_body("fs:write-file", std::move(body));
  IncomingMessage parsed = std::move(outcome.value());
  EXPECT_EQ(parsed.bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(parsed.bytes.data(), arrived);

  std::vector<std::uint8_t> read(1 << 20, 7);
  const std::uint8_t* held = read.data();
  // of_bytes takes the vector by move and encode_reply passes it on, so the 1 MiB buffer keeps its
  // address through both steps.
  EXPECT_EQ(encode_reply(Reply::of_bytes(std::move(read))).bytes.data(), held);
}

TEST(ChannelMessage, HugeBodiesAreRefusedWithOneAnswer) {
  // One byte over the limit is enough, and the answer is exactly too_large_text rather than a
  // parse error.
  std::vector<std::uint8_t> body(kMaxMessageBytes + 1, ' ');
  auto parsed = parse_message("fs:write-file", body);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), too_large_text());
}

TEST(ChannelMessage, EncodeTable) {
  // Plain json keeps its keys sorted, so the b-then-a input comes out as a then b.
  auto value = encode_reply(Reply::of(nlohmann::json{{"b", 1}, {"a", nullptr}}));
  EXPECT_EQ(value.status, 200);
  EXPECT_EQ(value.content_type, "application/json");
  EXPECT_EQ(value.body, R"({"a":null,"b":1})");
  // A record written in order (the user record, a compression result) keeps that order.
  auto record = encode_reply(Reply::of(nlohmann::ordered_json{{"uid", "7"}, {"token", "t"}}));
  EXPECT_EQ(record.body, R"({"uid":"7","token":"t"})");

  auto bytes = encode_reply(Reply::of_bytes({0, 7}));
  EXPECT_EQ(bytes.content_type, "application/octet-stream");
  EXPECT_EQ(bytes.bytes, (std::vector<std::uint8_t>{0, 7}));

  auto error = encode_reply(Reply::failure("仅支持 http/https 链接"));
  EXPECT_EQ(error.status, 400);
  // An error goes out as a JSON string with status 400, and parsing the body gives back the text
  // unchanged.
  EXPECT_EQ(nlohmann::json::parse(error.body), "仅支持 http/https 链接");

  // A value that cannot be written as JSON is answered with the writer's error text.
  auto unwritable = encode_reply(Reply::of(std::string("bad \xff utf-8")));
  // A failure while writing gets the same status 400 as an explicit failure.
  EXPECT_EQ(unwritable.status, 400);
  EXPECT_TRUE(
      nlohmann::json::parse(unwritable.body).get<std::string>().starts_with("invalid UTF-8"));
}

}  // namespace
}  // namespace orvandel
