#include "lib/engine/template_forge/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace template_forge {
namespace {

TEST(Utf8Text, CountsCodePointsNotBytes) {
  EXPECT_EQ(CountCodePoints(""), 0u);
  EXPECT_EQ(CountCodePoints("abc"), 3u);
  EXPECT_EQ(CountCodePoints("合同é😀"), 4u);  // 3-, 3-, 2- and 4-byte characters
}

TEST(Utf8Text, PrefixNeverSplitsACharacter) {
  struct Case {
    std::string text;
    std::size_t max_code_points;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 0, ""},
      {"合同协议", 2, "合同"},
      {"a😀b", 2, "a😀"},
      {"éé", 1, "é"},
      // A stray continuation byte counts as one character of its own.
      {"\x80" "a", 1, "\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrefixOfCodePoints(c.text, c.max_code_points), c.expected) << c.text;
  }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  rule  ", "rule"},
      {"\t\n rule\r\n", "rule"},
      {"\u3000按类型\u3000", "按类型"},             // ideographic space
      {"\u00a0\u2003rule\u2029", "rule"},            // no-break, em space, paragraph separator
      {" a b ", "a b"},
      {" \u3000 ", ""},
      {"\u200brule\u200b", "\u200brule\u200b"},      // zero-width space is not white space
      {"规则", "规则"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimUnicodeSpace(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace template_forge
