/*
 * Pins the three steps that read a model's answer: cutting the object out of the reply, parsing
 * it, and matching a dimension name. The cut cases go through a parameterized suite in which an
 * absent `span` means that no object is found.
 */
#include "lib/engine/pipeline_driver/rule_refinement_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pipeline_driver {
namespace {

struct ReplyCase {
  std::string reply;
  std::optional<std::string> span;
};

class ReplyObjectTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyObjectTest, FirstBraceToTheFirstClosingBraceAfterIt) {
  std::optional<std::string_view> span = find_reply_object(GetParam().reply);
  // Stops on a mismatch, so the dereference of both optionals below is reached only when both hold
  // a value.
  ASSERT_EQ(span.has_value(), GetParam().span.has_value());
  if (span) {
    EXPECT_EQ(std::string(*span), *GetParam().span);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyObjectTest,
    ::testing::Values(
        ReplyCase{R"({"a": 1})", R"({"a": 1})"},
        ReplyCase{"Here you go:\n```json\n{\"a\":\n 1}\n```", "{\"a\":\n 1}"},
        ReplyCase{R"({"a": 1} and {"b": 2})", R"({"a": 1})"},
        ReplyCase{R"({"a": {"b": 2}})", R"({"a": {"b": 2})"},
        ReplyCase{"no object here", std::nullopt},
        ReplyCase{"{ never closed", std::nullopt},
        ReplyCase{"} {", std::nullopt},
        ReplyCase{"} {x}", "{x}"},
        ReplyCase{"", std::nullopt}));

// The cut nested span has two opening braces but one closing brace, so parsing throws; non-ASCII
// text comes through intact.
TEST(ParseReplyObjectTest, FlatObjectParsesAndCutNestedObjectFails) {
  nlohmann::json parsed = parse_reply_object(R"({"needs_content": false, "x": "项目"})");
  EXPECT_EQ(parsed["needs_content"], false);
  EXPECT_EQ(parsed["x"], "项目");
  EXPECT_THROW(parse_reply_object(R"({"a": {"b": 2})"), nlohmann::json::parse_error);
}

TEST(ContentDimensionTest, ExactNamesOnly) {
  for (const char* name : {"content", "address", "organization", "author", "project"}) {
    EXPECT_TRUE(is_content_dimension(name)) << name;
  }
  // A capital, a trailing blank or an empty name is enough to miss the list.
  for (const char* name : {"Content", "time", "", "content ", "type"}) {
    EXPECT_FALSE(is_content_dimension(name)) << name;
  }
}

}  // namespace
}  // namespace pipeline_driver
