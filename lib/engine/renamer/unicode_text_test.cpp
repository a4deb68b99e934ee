/*
 * Checks the text helpers together with the Pattern class they rely on, mostly by comparing
 * literal inputs with literal results. The samples mix one- to four-byte characters, so a helper
 * that counted bytes instead of code points would fail. The last test runs one Pattern from
 * several threads at once.
 */
#include "lib/engine/renamer/unicode_text.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lib/engine/renamer/pattern.h"

namespace renamer {
namespace {

TEST(CodePoints, DropsWholeCharactersFromTheEnd) {
  const std::string text = "a季度€😀b";  // 1, 3, 3, 4, 1 bytes
  // Dropping "b" and the emoji leaves 10 bytes. The text has six code points, so a count of 9
  // empties it.
  EXPECT_EQ(drop_last_code_points(text, 2), "a季度€");
  EXPECT_EQ(drop_last_code_points(text, 9), "");
  // The three surrogate bytes count as one code point, so dropping 2 removes them and "y".
  const std::string surrogate = "x\xED\xB3\xBFy";  // the surrogatepass form of U+DCFF
  EXPECT_EQ(drop_last_code_points(surrogate, 2), "x");
}

TEST(WhiteSpace, StripsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text, stripped;
  } cases[] = {
      {"  plain\t\n", "plain"},
      {"\u3000全角空格\u3000", "全角空格"},          // ideographic space
      {"\u00A0\u2003nbsp and em\u2028", "nbsp and em"},
      {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not white space
      {" inner  spaces stay ", "inner  spaces stay"},
      {" \t \u3000 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_white_space(c.text), c.stripped) << c.text;
}

TEST(CaseMapping, FollowsUnicodeNotTheProcessLocale) {
  EXPECT_EQ(to_lower(".PDF"), ".pdf");
  EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ"), "äöü σας");  // final sigma, as Python's str.lower
  EXPECT_EQ(to_lower("I"), "i");              // no Turkish dotless i
  EXPECT_EQ(to_upper(".docx"), ".DOCX");
  // One letter becomes two, so the mapping cannot work character for character.
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("季度"), "季度");
}

TEST(Pattern, UnicodeClassesAnchorsAndCaseFolding) {
  Pattern digits("^\\d{4}$");
  EXPECT_TRUE(digits.is_found_in("٢٠٢٤"));  // Arabic-Indic digits are decimal digits
  EXPECT_FALSE(Pattern("^b").is_found_in("a\nb"));  // "^" is the start of the whole text
  Pattern label("^filename:", Pattern::Case::ignored);
  EXPECT_TRUE(label.is_found_in("FILENAME: x"));
  EXPECT_FALSE(Pattern("^filename:").is_found_in("FILENAME: x"));
  EXPECT_THROW(Pattern("(unclosed"), std::invalid_argument);
}

TEST(Pattern, ReplaceAndLastPiece) {
  Pattern separators("[_\\s]+");
  // Each run is one match and gives one "_": first space, underscore, space, then the two
  // ideographic spaces.
  EXPECT_EQ(separators.replace_all("a _ b\u3000\u3000c", "_"), "a_b_c");
  EXPECT_EQ(separators.replace_all("none", "_"), "none");
  Pattern label("文件名[：:]");
  // The class accepts both the full-width and the ASCII colon; the second label is the last match,
  // leaving "b".
  EXPECT_EQ(label.after_last_match("x文件名：a文件名:b"), "b");
  EXPECT_EQ(label.after_last_match("no label"), "no label");
  // "x*" matches emptily at positions 0, 1, 2 and 3, which gives the four dashes.
  EXPECT_EQ(Pattern("x*").replace_all("abc", "-"), "-a-b-c-");  // empty matches advance
}

TEST(Pattern, SharedBetweenThreads) {
  const Pattern separators("[_\\s]+");
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so no lock is needed, and the slots are read after the
  // joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (separators.replace_all("a  b__c " + std::to_string(t), "_") !=
            "a_b_c_" + std::to_string(t)) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : failures) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace renamer
