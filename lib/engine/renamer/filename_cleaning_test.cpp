/*
 * Exercises the cleaning of model answers, first alone and then together with date carry-over and
 * the final step that restores the extension. The direct cases pass "old" as the original stem, so
 * that result means the answer was rejected. The last test starts from real paths, so splitting
 * takes part as well.
 */
#include <gtest/gtest.h>

#include "lib/engine/renamer/renamer.h"

namespace renamer {
namespace {

struct CleaningCase {
  std::string response, ext, expected;
};

// Blank-only answers, including the ideographic space, end at the old stem just like empty ones. A
// label inside a sentence is split off only in the spellings tested for; otherwise its colon is
// replaced and the label stays in the name. Typographic quotes such as 「」 are not stripped.
TEST(CleanFilename, LabelsSplitsAndQuotes) {
  const CleaningCase cases[] = {
      {"", ".pdf", "old"},
      {" \n\u3000 ", ".pdf", "old"},
      {"文件名：季度报告", ".pdf", "季度报告"},
      {"Filename: File: budget", ".pdf", "budget"},
      {"FILENAME: budget", ".pdf", "budget"},
      {"New filename：  Plan", "", "Plan"},
      {"结果：建议：方案", "", "方案"},  // stacked labels in table order
      {"建议：结果：方案", "", "结果：方案"},  // out of order: only the first goes
      {"好的，文件名：季度报告", ".pdf", "季度报告"},
      {"好的 文件名: 甲 文件名：乙", "", "乙"},
      {"Sure, Filename: budget", "", "budget"},
      {"Sure, filename: budget", "", "Sure,_filename_budget"},  // split only on "Filename"
      {"Sure, FILENAME: budget", "", "Sure,_FILENAME_budget"},
      {"ok Filename: a FILENAME: b", "", "b"},  // the split itself ignores letter case
      {"\"'`Quoted`'\"", "", "Quoted"},
      {"「引号」", "", "「引号」"},
  };
  for (const CleaningCase& c : cases) {
    EXPECT_EQ(clean_filename(c.response, "old", c.ext), c.expected) << c.response;
  }
}

// At most two copies of the file's own extension are cut, and a foreign one such as .docx stays.
// Full-width punctuation is kept, since only ASCII characters are forbidden. In "建议：保持原名" the
// label goes first, then the phrase is recognised.
TEST(CleanFilename, ExtensionNoChangeForbiddenSeparatorsAndLength) {
  const CleaningCase cases[] = {
      {"report.PDF", ".pdf", "report"},
      {"report.pdf.pdf", ".pdf", "report"},
      {"report.pdf.pdf.pdf", ".pdf", "report.pdf"},
      {"report.docx", ".pdf", "report.docx"},
      {"report.pdf", "", "report.pdf"},
      {"No change", ".pdf", "old"},
      {"Keep original.", ".pdf", "old"},
      {"无需更改", ".pdf", "old"},
      {"建议：保持原名", ".pdf", "old"},
      {"NO CHANGE needed", "", "old"},
      {"Q3: sales/costs?", ".pdf", "Q3_sales_costs"},
      {"a<b>c|d*e\\f\"g", "", "a_b_c_d_e_f_g"},
      {"《三体》：读书笔记", "", "《三体》：读书笔记"},
      {"first line\nsecond\tline", "", "first_line_second_line"},
      {"全角\u3000空格", "", "全角_空格"},
      {"__. trimmed ._", "", "trimmed"},
      {"???", "", "old"},
  };
  for (const CleaningCase& c : cases) {
    EXPECT_EQ(clean_filename(c.response, "old", c.ext), c.expected) << c.response;
  }
}

// The limit counts code points, not bytes: 200 copies of 报 take 600 bytes in UTF-8 and still fit.
TEST(CleanFilename, CutsAt200CodePoints) {
  std::string latin(250, 'a');
  EXPECT_EQ(clean_filename(latin, "old", ""), std::string(200, 'a'));

  std::string cjk;
  for (int i = 0; i < 250; ++i) cjk += "报";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "报";
  EXPECT_EQ(clean_filename(cjk, "old", ".pdf"), expected);

  // A cut that ends in an underscore keeps it.
  std::string edge = std::string(199, 'b') + " tail";
  // The blank became the 200th character, an underscore, and trimming had already run before the
  // cut.
  EXPECT_EQ(clean_filename(edge, "old", ""), std::string(199, 'b') + "_");
}

// The flow's steps after the model answer: cleaning, date carry-over, then the finish.
std::string new_name_from_answer(std::string_view response, const PathParts& parts,
                                 bool keep_extension) {
  // The same stem serves as the fallback here and as the source of the date below.
  std::string cleaned = clean_filename(response, parts.stem, parts.file_ext);
  return finished_name(apply_date_postprocess(cleaned, parts.stem), parts, keep_extension);
}

// The cleaner cuts .PDF and the finish adds the path's lower-case .pdf. A foreign .docx stays in
// front of the added extension. README has no extension, so keeping it adds nothing.
TEST(NewNameFromAnswer, ExtensionRestoredAndLastGuard) {
  struct Case {
    std::string response, path;
    bool keep_extension;
    std::string expected;
  } cases[] = {
      {"Quarterly report.PDF", "scan_001.pdf", true, "Quarterly_report.pdf"},
      {"Quarterly report.PDF", "scan_001.pdf", false, "Quarterly_report"},
      {"report.docx", "a.pdf", true, "report.docx.pdf"},
      {"Budget review", "2024-01-15_minutes.xlsx", true, "2024-01-15-Budget_review.xlsx"},
      {"notes", "README", true, "notes"},
      {"", "README", true, "README"},  // the old stem comes back
      {"Photo.JPG", "x.jpg", true, "Photo.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_name_from_answer(c.response, split_path(c.path), c.keep_extension),
              c.expected)
        << c.response;
  }
  // A stem-less name falls back to the original name rather than leave a bare extension.
  EXPECT_EQ(new_name_from_answer("", split_path(".."), true), "..");
  // An empty stem leaves cleaning nothing to fall back on. With the extension kept the result
  // would be just .pdf, without it an empty text; both give the original name.
  PathParts odd{"x.pdf", ".pdf", ""};
  EXPECT_EQ(new_name_from_answer("???", odd, true), "x.pdf");
  EXPECT_EQ(new_name_from_answer("???", odd, false), "x.pdf");
}

}  // namespace
}  // namespace renamer
