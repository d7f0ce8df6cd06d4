/*
 * Drives the compress_images command through dispatch_command with JSON arguments and checks the
 * answer it sends back. Argument errors must come back as a failed answer whose text names the bad
 * argument and the command, before the output folder is made. Valid arguments must give a
 * successful answer with one result per item and members in a fixed order, even when the item
 * itself fails.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/command_call.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Answer {
  bool ok = false;
  nlohmann::ordered_json value;  // as the channel writes it for the page
};

// The callback stores into the local answer through a reference, so what this returns is
// meaningful only when the slot is answered during dispatch_command; the second expectation checks
// exactly that.
Answer call_compress(const json& args) {
  Answer answer;
  auto slot = std::make_shared<AnswerSlot>([&](bool ok, nlohmann::ordered_json value) {
    answer.ok = ok;
    answer.value = std::move(value);
  });
  EXPECT_TRUE(dispatch_command(CommandCall{"compress_images", args, slot, nullptr}));
  EXPECT_TRUE(slot->answered()) << "compress_images answers before dispatch returns";
  return answer;
}

struct DispatchCase {
  const char* name;
  const char* args;
  bool ok;
  std::vector<const char*> error_parts;
};

TEST(DispatchCompressImages, ReadsItemsThenOutputDirAndTouchesNothingOnError) {
  const fs::path folder =
      fs::temp_directory_path() / ("dispatch-compress-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string dir = folder.string();
  const std::string valid_item =
      R"({"input":"/nonexistent/a.jpg","format":"jpg","quality":80,"keep_aspect":true})";
  // Four refusals: an outputDir of the wrong type, a quality beyond a u8, a negative target_kb,
  // and no items. The second and third name the test folder as outputDir, so the folder still
  // being absent afterwards shows the items are read before anything is written.
  const std::string cases_args[] = {
      R"({"items":[)" + valid_item + R"(],"outputDir":5})",
      R"({"items":[{"input":"a.jpg","format":"jpg","quality":300,"keep_aspect":true}],"outputDir":")" +
          dir + R"("})",
      R"({"items":[{"input":"a.jpg","format":"jpg","quality":8,"keep_aspect":true,"target_kb":-1}],"outputDir":")" +
          dir + R"("})",
      R"({"outputDir":")" + dir + R"("})",
  };
  const std::vector<std::vector<const char*>> expected_parts = {
      {"outputDir", "compress_images"},
      {"items", "compress_images", "invalid value: integer `300`, expected u8"},
      {"items", "compress_images", "invalid value: integer `-1`, expected u64"},
      {"items", "compress_images"},
  };
  for (std::size_t k = 0; k < std::size(cases_args); ++k) {
    const Answer answer = call_compress(json::parse(cases_args[k]));
    EXPECT_FALSE(answer.ok) << cases_args[k];
    ASSERT_TRUE(answer.value.is_string());
    for (const char* part : expected_parts[k])
      EXPECT_NE(answer.value.get<std::string>().find(part), std::string::npos)
          << answer.value << " lacks " << part;
    EXPECT_FALSE(fs::exists(folder)) << "nothing is touched on an argument error";
  }

  // null, a missing key and a string are all accepted for outputDir. The item fails because its
  // input does not exist, yet the call as a whole still succeeds.
  for (const char* output_dir : {"null", "absent", "string"}) {
    json args = json::parse(R"({"items":[)" + valid_item + "]}");
    if (std::string(output_dir) == "null") args["outputDir"] = nullptr;
    if (std::string(output_dir) == "string") args["outputDir"] = dir;
    const Answer answer = call_compress(args);
    ASSERT_TRUE(answer.ok) << output_dir << ": " << answer.value;
    ASSERT_EQ(answer.value.size(), 1u);
    EXPECT_FALSE(answer.value[0]["ok"].get<bool>());
    std::vector<std::string> keys;
    for (const auto& member : answer.value[0].items()) keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"input", "output", "ok", "size_kb", "width", "height",
                                              "error"}));
  }
  // Only the string case names this folder, so its existence shows the folder was created even
  // though the one item failed.
  EXPECT_TRUE(fs::is_directory(folder));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvandel
