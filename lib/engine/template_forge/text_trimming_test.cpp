#include "lib/engine/template_forge/text_trimming.h"

#include <gtest/gtest.h>

#include <string>

namespace template_forge {
namespace {

TEST(TextTrimming, TrimsUnicodeWhiteSpaceOnly) {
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
    EXPECT_EQ(trim_unicode_space(c.text), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace template_forge
