/*
 * Checks the batch rename texts against literal expected strings: cleaning a proposed name,
 * choosing the status language, wording a file's outcome and opening the log. Two
 * value-parameterised suites run one assertion body over a table of rows, so a new case needs only
 * a new row. The remaining tests spell out single calls, and no test shares state with another.
 */
#include "lib/engine/pipeline_driver/batch_rename_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace pipeline_driver {
namespace {

struct LabelCase {
  const char* answer;
  const char* cleaned;
};

class StripNameLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(StripNameLabels, LeavesTheBareName) {
  EXPECT_EQ(strip_name_labels(GetParam().answer), GetParam().cleaned);
}

// "Names are here.txt" survives because an "s", not a colon, follows the matched letters of
// "name", so the label length is 0. In "文件名:文件名:x.txt" the leading pass takes the first label and
// the inner search the second; that search knows only the Chinese label, which is why a doubled
// Filename keeps one copy. The dotted capital İ row passes because the label's "i" also accepts
// U+0130.
INSTANTIATE_TEST_SUITE_P(
    Labels, StripNameLabels,
    testing::Values(
        LabelCase{"Filename: report.pdf", "report.pdf"},
        LabelCase{"FILENAME：report.pdf", "report.pdf"},
        LabelCase{"filename:report.pdf", "report.pdf"},
        LabelCase{"FİLENAME: report.pdf", "report.pdf"},
        LabelCase{"文件名：年度报告.pdf", "年度报告.pdf"},
        LabelCase{"文件名: 年度报告.pdf", "年度报告.pdf"},
        // "文件名" does not match at the start of "新文件名"; the second pattern does.
        LabelCase{"新文件名：年度报告.pdf", "年度报告.pdf"},
        LabelCase{"输出:  plan.docx", "plan.docx"},
        LabelCase{"Output: plan.docx", "plan.docx"},
        LabelCase{"name: plan.docx", "plan.docx"},
        // Each label once, in order: Output uncovers Name, which the later pattern removes;
        // Name uncovers Output, which is not looked for again.
        LabelCase{"Output: Name: plan.docx", "plan.docx"},
        LabelCase{"Name: Output: plan.docx", "Output: plan.docx"},
        LabelCase{"Filename: Filename: plan.docx", "Filename: plan.docx"},
        // A label further in leaves what follows its last occurrence.
        LabelCase{"建议的文件名：季度总结.xlsx", "季度总结.xlsx"},
        LabelCase{"a 文件名: b 文件名： c.txt ", "c.txt"},
        LabelCase{"文件名:文件名:x.txt", "x.txt"},
        LabelCase{"ends with 文件名：", ""},
        // No label: only the surrounding white space goes.
        LabelCase{"  \t plain name.txt\n", "plain name.txt"},
        LabelCase{"Names are here.txt", "Names are here.txt"},
        LabelCase{"Output plan.docx", "Output plan.docx"},
        LabelCase{"x Filename: y", "x Filename: y"},
        LabelCase{"", ""}));

// U+3000 and U+00A0 take several bytes each in UTF-8, so white space has to be judged by code
// point, not by byte.
TEST(StripNameLabels, TakesWhiteSpaceAfterTheColonOfAnyWidth) {
  EXPECT_EQ(strip_name_labels("Filename:\u3000\u00a0report.pdf"), "report.pdf");
}

TEST(StatusLanguage, OnlyTheExactLowerCaseTextIsChinese) {
  const std::string chinese = "chinese";
  for (const char* other : {"Chinese", "CHINESE", "english", "zh", "", " chinese"}) {
    const std::string text = other;
    // The streamed text names the failing entry, since the loop shares one assertion.
    EXPECT_EQ(status_language_of(&text), StatusLanguage::english) << other;
  }
  EXPECT_EQ(status_language_of(&chinese), StatusLanguage::chinese);
  // Null stands for an option value that is not a text.
  EXPECT_EQ(status_language_of(nullptr), StatusLanguage::english);
}

struct StatusCase {
  RenamedFileStatus status;
  const char* chinese_text;
  const char* english_text;
};

class RenamedFileStatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(RenamedFileStatusText, DependsOnOutcomeAndLanguage) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(renamed_file_status_text(c.status, StatusLanguage::chinese), c.chinese_text);
  EXPECT_EQ(renamed_file_status_text(c.status, StatusLanguage::english), c.english_text);
}

// Success is tested before the name change, so the failing row with name_changed true still gives
// the error text and never the new name.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RenamedFileStatusText,
    testing::Values(
        StatusCase{{true, true, "新名字.pdf", ""}, "新名字.pdf", "新名字.pdf"},
        StatusCase{{true, false, "same.pdf", ""}, "未更改", "No change"},
        StatusCase{{false, true, "same.pdf", "timeout"}, "失败: timeout", "Failed: timeout"},
        StatusCase{{false, false, "same.pdf", "None"}, "失败: None", "Failed: None"}));

TEST(FailedItemStatusText, NamesThePoolErrorOrUnknown) {
  EXPECT_EQ(failed_item_status_text("TimeoutError: 300s"), "Error: TimeoutError: 300s");
  // Only an absent error gets the fallback wording, so a caller has to pass nullopt for it.
  EXPECT_EQ(failed_item_status_text(std::nullopt), "Error: Unknown error");
  // A true error value whose text is empty stays empty.
  EXPECT_EQ(failed_item_status_text(""), "Error: ");
}

TEST(BatchRenameLog, CountsTheFilesInTheOpeningMessage) {
  EXPECT_EQ(batch_rename_started_message(0), "开始批量重命名 0 个文件");
}

}  // namespace
}  // namespace pipeline_driver
