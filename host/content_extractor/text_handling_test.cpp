// Encoding detection, UTF-8 handling and text tidying.
#include <gtest/gtest.h>

#include "host/content_extractor/blank_text.h"
#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/file_kind.h"
#include "host/content_extractor/html_text.h"
#include "host/content_extractor/test_fixtures.h"
#include "host/content_extractor/text_decoding.h"

namespace content_extraction {
namespace {

using testing::encode_as;

// Checks the text helpers by feeding in small literal inputs and comparing whole results. The
// decoding cases form a table: each row becomes its own test, which passes its bytes through
// decode_text_bytes and compares text, encoding and error. The other tests call the blank remover,
// text builder, HTML reader and suffix lookup directly and share no state. The Chinese sample
// below is 15 characters, 45 bytes in UTF-8 and 30 in GB18030, enough high bytes for uchardet to
// be asked.
const std::string kChinese = "季度报告：销售额增长百分之十二";

struct DecodeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* label;
  std::string bytes;
  bool more_follows;
  std::string expected_text;
  std::string expected_encoding;  // empty: refused as binary
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesToUtf8) {
  const DecodeCase& c = GetParam();
  DecodedText decoded = decode_text_bytes(c.bytes, c.more_follows);
  EXPECT_EQ(decoded.encoding, c.expected_encoding);
  EXPECT_EQ(decoded.utf8, c.expected_text);
  // An error must be set exactly when no encoding is reported, so a refused row checks all three
  // fields.
  EXPECT_EQ(decoded.error.empty(), !c.expected_encoding.empty());
}

// The cut rows drop one byte: 44 UTF-8 bytes decode to 14 whole characters, hence the expected
// text is 3 bytes shorter. In the western row, E9 followed by a space is invalid GB18030, so that
// fallback cannot claim it. The NUL row passes its length, 16, because a plain literal would end
// at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Encodings, DecodeTest,
    ::testing::Values(
        DecodeCase{"ascii", "plain words\n", false, "plain words\n", "utf-8"},
        DecodeCase{"utf8", kChinese, false, kChinese, "utf-8"},
        DecodeCase{"utf8_bom", "\xEF\xBB\xBF" + kChinese, false, kChinese, "utf-8"},
        DecodeCase{"utf16le_bom", "\xFF\xFE" + encode_as("Hi 报告", "UTF-16LE"), false, "Hi 报告", "utf-16le"},
        DecodeCase{"utf16be_bom", "\xFE\xFF" + encode_as("Hi 报告", "UTF-16BE"), false, "Hi 报告", "utf-16be"},
        DecodeCase{"utf16le_no_bom", encode_as("Meeting notes for Monday", "UTF-16LE"), false,
                   "Meeting notes for Monday", "utf-16le"},
        DecodeCase{"gb18030", encode_as(kChinese, "GB18030"), false, kChinese, "gb18030"},
        // A read that stops inside a character drops that character only.
        DecodeCase{"utf8_cut_inside_character", kChinese.substr(0, kChinese.size() - 1), true,
                   kChinese.substr(0, kChinese.size() - 3), "utf-8"},
        DecodeCase{"gb18030_cut_inside_character",
                   encode_as(kChinese, "GB18030").substr(0, encode_as(kChinese, "GB18030").size() - 1), true,
                   kChinese.substr(0, kChinese.size() - 3), "gb18030"},
        DecodeCase{"western", "caf\xE9 \xFF", false, "café ÿ", "cp1252"},
        DecodeCase{"nul_bytes", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0", 16), false, "", ""},
        DecodeCase{"control_characters", std::string(40, '\x01') + "abc", false, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Blanks beside digits or Latin letters stay, as around 2024.
TEST(BlankText, RemovesOcrBlanksOnlyBetweenChineseCharacters) {
  EXPECT_EQ(remove_blanks_between_cjk("季 度  报 告 2024 年"), "季度报告 2024 年");
  EXPECT_EQ(remove_blanks_between_cjk("Total 总计：100"), "Total 总计：100");
  EXPECT_EQ(remove_blanks_between_cjk("a b"), "a b");
}

TEST(DocumentTextBuilder, TidiesWhiteSpaceAndStopsAtTheLimit) {
  DocumentTextBuilder builder(100);
  builder.append("  Title   line \r\n\r\n\r\n\r\nSecond\t\tpart  ");
  builder.end_block();
  builder.append("Next");
  builder.add_cell_gap();
  builder.append("cell");
  // Starts as the opposite of the expected value, so the check fails unless finish() writes it.
  bool truncated = true;
  EXPECT_EQ(builder.finish(truncated), "Title line\n\nSecond\tpart\n\nNext\tcell");
  EXPECT_FALSE(truncated);

  // The limit counts characters, not bytes: the three kept here take 9 bytes in UTF-8.
  DocumentTextBuilder small(3);
  small.append("报告书很长");
  EXPECT_TRUE(small.full());
  EXPECT_EQ(small.finish(truncated), "报告书");
  EXPECT_TRUE(truncated);
}

// The script holds a tag inside a string, which must not leak out. Escaped angle brackets must
// come out as text rather than be taken for a tag, and an unknown entity stays as written.
TEST(HtmlText, KeepsVisibleTextOnly) {
  DocumentTextBuilder builder(1000);
  append_html_text(
      "<html><head><title>Q3 &amp; Q4</title><style>p{color:red}</style>"
      "<script>var x = '<p>hidden</p>';</script></head><body><!-- note -->"
      "<p>Hello,\n   world&#33; &#x62A5;&lt;tag&gt;</p><table><tr><td>a</td><td>b</td></tr></table>"
      "<p>&bogus; end</p></body></html>",
      builder);
  bool truncated = false;
  EXPECT_EQ(builder.finish(truncated), "Q3 & Q4\nHello, world! 报<tag>\na\tb\n&bogus; end");
}

// Only the last dot counts, and a leading or trailing dot gives no suffix.
TEST(FileKind, ChoosesTheReaderBySuffix) {
  struct Case {
    const char* name;
    const char* suffix;
    FileKind kind;
  };
  for (const Case& c : {Case{"report.PDF", ".pdf", FileKind::kPdf}, Case{"notes.md", ".md", FileKind::kPlainText},
                        Case{"a.b.Docx", ".docx", FileKind::kDocx}, Case{"scan.JPEG", ".jpeg", FileKind::kImage},
                        Case{"page.htm", ".htm", FileKind::kHtml}, Case{".bashrc", "", FileKind::kUnsupported},
                        Case{"trailing.", "", FileKind::kUnsupported},
                        Case{"archive.7z", ".7z", FileKind::kArchive}, Case{"song.FLAC", ".flac", FileKind::kMedia},
                        Case{"drawing.psd", ".psd", FileKind::kUnsupported}}) {
    EXPECT_EQ(lower_case_suffix(c.name), c.suffix) << c.name;
    // Chains both calls because kind_for_suffix is given the lower-cased suffix; the streamed name
    // tells which row failed.
    EXPECT_EQ(kind_for_suffix(lower_case_suffix(c.name)), c.kind) << c.name;
  }
}

}  // namespace
}  // namespace content_extraction
