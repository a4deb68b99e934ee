#include "lib/engine/pipeline_driver/name_labels.h"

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

TEST(StripNameLabels, TakesWhiteSpaceAfterTheColonOfAnyWidth) {
  EXPECT_EQ(strip_name_labels("Filename:\u3000\u00a0report.pdf"), "report.pdf");
}

}  // namespace
}  // namespace pipeline_driver
