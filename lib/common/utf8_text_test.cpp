#include "lib/common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace utf8 {
namespace {

TEST(Utf8Text, CountsCodePointsNotBytes) {
  struct Case {
    std::string text;
    std::size_t code_points;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"合同é😀", 4},                 // 3-, 3-, 2- and 4-byte characters
      {"x\xED\xB3\xBFy", 3},          // the surrogatepass form of U+DCFF is one character
      {"\x80" "a", 2},                // a stray continuation byte is a character of its own
      {"a\xE5\x91", 3},               // a sequence cut short: each byte on its own
      {"\xE5" "ab", 3},               // a lead byte without its continuation bytes
      {"\xC0\xAF\xFF", 3},            // bytes that never lead a sequence
  };
  for (const Case& c : cases) EXPECT_EQ(code_point_count(c.text), c.code_points) << c.text;
}

TEST(Utf8Text, FirstCodePointsNeverSplitsACharacter) {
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
      {"a季度€😀b", 5, "a季度€😀"},
      {"x\xED\xB3\xBFy", 2, "x\xED\xB3\xBF"},
      {"\x80" "a", 1, "\x80"},
      {"a\xE5\x91", 2, "a\xE5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_code_points(c.text, c.max_code_points), c.expected) << c.text;
  }
}

TEST(Utf8Text, DecodesForwardAndFindsCharacterStartsBackward) {
  struct Case {
    std::string text;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"a报😀", U"a报😀"},
      {"\xED\xB3\xBF", std::u32string(1, char32_t{0xDCFF})},
      {"\xE5" "a", U"\uFFFDa"},
      {"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF5\x80", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_code_points(c.text), c.code_points) << c.text;
    // Walking back visits the same character starts as decoding forward.
    std::size_t characters = 0;
    for (std::size_t end = c.text.size(); end > 0; end = previous_code_point_start(c.text, end)) {
      ++characters;
    }
    EXPECT_EQ(characters, c.code_points.size()) << c.text;
  }
  EXPECT_EQ(to_utf8(U"a\u00e9报😀"), "a\u00e9报😀");
  EXPECT_EQ(to_utf8(std::u32string(1, char32_t{0xDCFF})), "\xED\xB3\xBF");
}

TEST(Utf8Text, StripsWhiteSpaceAsPythonStrStrip) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  rule  ", "rule"},
      {"\t\n rule\r\n", "rule"},
      {"\u3000按类型\u3000", "按类型"},             // ideographic space
      {"\u00a0\u2003rule\u2029", "rule"},            // no-break, em space, paragraph separator
      {"\u3000\u00a0 名字 \u2003\x1c", "名字"},      // U+001C is white space to Python
      {" a b ", "a b"},
      {" \u3000 ", ""},
      {"", ""},
      {"\u200brule\u200b", "\u200brule\u200b"},      // zero-width space is not white space
      {" \xff\xfe ", "\xff\xfe"},                    // stray bytes stay, unjudged
      {"\xe3\x80 ", "\xe3\x80"},                     // an ideographic space cut short is no space
      {" \xED\xB3\xBF ", "\xED\xB3\xBF"},            // a lone surrogate is kept whole
  };
  for (const Case& c : cases) EXPECT_EQ(strip_python_space(c.text), c.expected) << c.text;
}

TEST(Utf8Text, FindsTheWellFormedPrefix) {
  struct Case {
    std::string bytes;
    std::size_t valid_prefix;
  };
  const Case cases[] = {
      {"ok\xC0\xAF", 2},            // overlong slash
      {"ok\xED\xA0\x80", 2},        // surrogate
      {"ok\xF4\x90\x80\x80", 2},    // above U+10FFFF
      {"ok\x80", 2},                // stray continuation
      {"\xE6\x8A\xA5\xE5", 3},      // cut at the end
      {"a报😀", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid_prefix) << c.bytes;
  EXPECT_EQ(replace_invalid_utf8("a\xFF报\xE5\x91"), "a\uFFFD报\uFFFD\uFFFD");
  EXPECT_EQ(replace_invalid_utf8("ok\xED\xA0\x80"), "ok\uFFFD\uFFFD\uFFFD");
  EXPECT_TRUE(is_truncated_utf8_sequence("\xE5\x91"));
  EXPECT_FALSE(is_truncated_utf8_sequence("\xE5\x41"));
  EXPECT_FALSE(is_truncated_utf8_sequence("\xED\xA0"));  // would be a surrogate
}

}  // namespace
}  // namespace utf8
