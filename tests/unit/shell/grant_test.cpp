/*
 * Checks the capability grant built from the compiled-in definition. It covers which operations
 * the grant allows, for which pages and windows, and the file-system scope it carries. It also
 * checks that a bad window pattern stops the build and that label patterns match as whole-label
 * globs.
 */
#include "shell/grant/grant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace orvandel {
namespace {

TEST(Grant, CompiledGrantHasTheNinetySixOperationsForOwnPagesInMain) {
  const auto& definition = compiled_capability_definition();
  // The definition's allowed list must already be sorted, and the test checks that before building
  // from it.
  EXPECT_TRUE(std::is_sorted(definition.allowed.begin(), definition.allowed.end()));
  auto grant = build_capability_grant(definition);
  ASSERT_TRUE(grant.ok()) << grant.error();
  const auto& g = grant.value();
  // 96 is the sum of the per-service counts below: 7+2+4+6+5+22+8+1+11+4+26.
  ASSERT_EQ(g.allowed_operations.size(), 96u);
  std::map<std::string, int> per_service;
  for (const auto& [key, entries] : g.allowed_operations) {
    ASSERT_EQ(entries.size(), 1u) << key;
    const auto& entry = entries.front();
    EXPECT_TRUE(std::holds_alternative<OwnPages>(entry.page_origin)) << key;
    ASSERT_EQ(entry.window_patterns.size(), 1u);
    EXPECT_EQ(entry.window_patterns.front().text(), "main");
    EXPECT_TRUE(entry.webview_patterns.empty());
    EXPECT_FALSE(entry.scope_ref.has_value());
    // The service is the text before the first colon, so "fs:read-file" counts toward "fs"; a key
    // without a colon would count under its whole text.
    ++per_service[key.substr(0, key.find(':'))];
  }
  const std::map<std::string, int> expected{
      {"app", 7},  {"dialog", 2},    {"event", 4}, {"fs", 6},      {"image", 5},  {"menu", 22},
      {"path", 8}, {"resources", 1}, {"tray", 11}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(per_service, expected);
  EXPECT_TRUE(g.denied_operations.empty());
  EXPECT_TRUE(g.operation_scopes.empty());
  // fs is the only service with a global scope, and its two entries stay in the order given: one
  // level below home, then any depth.
  ASSERT_EQ(g.global_scopes.size(), 1u);
  const auto& fs = g.global_scopes.at("fs");
  ASSERT_EQ(fs.allow_entries.size(), 2u);
  EXPECT_EQ(fs.allow_entries[0].path, "$HOME/*");
  EXPECT_EQ(fs.allow_entries[1].path, "$HOME/**");
  EXPECT_TRUE(fs.deny_entries.empty());
  EXPECT_TRUE(g.gate_own_commands);
}

TEST(Grant, ServicesTheUiCallsAreAllowedAndTheRefusedOnesAreNot) {
  auto grant = build_capability_grant(compiled_capability_definition()).value();
  // A sample of keys from both sides, so losing one the UI calls or gaining a refused one fails by
  // name.
  for (const char* key : {"dialog:open", "dialog:message", "fs:exists", "fs:create-folder",
                          "fs:read-file", "fs:write-file", "path:resolve-folder", "path:join",
                          "path:base-name", "event:listen", "event:unlisten"})
    EXPECT_TRUE(grant.allowed_operations.contains(key)) << key;
  for (const char* key : {"fs:remove", "fs:rename", "fs:read-folder", "dialog:save",
                          "dialog:confirm", "window:close", "window:set-title", "app:hide"})
    EXPECT_FALSE(grant.allowed_operations.contains(key)) << key;
}

TEST(Grant, AWindowPatternThatDoesNotParseStopsTheBuild) {
  CapabilityDefinition definition;
  definition.allowed = {"fs:exists"};
  // The unclosed bracket makes the pattern fail to parse, and that failure turns the whole grant
  // into an error.
  definition.window_patterns = {"ma[in"};
  EXPECT_FALSE(build_capability_grant(definition).ok());
}

TEST(LabelPatternTest, Globs) {
  auto main = LabelPattern::parse("main").value();
  EXPECT_TRUE(main.matches("main"));
  // Matching is case-sensitive and covers the whole label, so case variants, longer labels and the
  // empty label all fail.
  for (const char* other : {"Main", "main2", "wechat-login", ""}) EXPECT_FALSE(main.matches(other));
  auto any = LabelPattern::parse("wechat-*").value();
  EXPECT_TRUE(any.matches("wechat-login"));
  EXPECT_FALSE(any.matches("main"));
  // A ? stands for exactly one character.
  EXPECT_TRUE(LabelPattern::parse("m?in").value().matches("main"));
}

}  // namespace
}  // namespace orvandel
