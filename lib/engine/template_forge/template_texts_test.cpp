/*
 * Checks the prompt constants of template_forge as plain text: which language strings pick the
 * Chinese texts, how the Chinese classify base is assembled, what each text has at its edges, and
 * which sections and phrases the described texts hold. The last two tests run tables of named
 * cases, and each failure prints the case name. CountSections gives the section totals, with a
 * blank line as the separator. Any rewording of a quoted phrase, added blank line or reordered
 * section in the constants has to be matched here.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// The match is exact on case, spacing and length. Everything but "English" selects Chinese, the
// empty string included, so Chinese is the fallback for unknown languages.
TEST(TemplateTexts, LanguageSelectsEnglishOnlyForTheExactWord) {
  EXPECT_FALSE(IsChinese("English"));
  for (std::string_view language : {"Chinese", "english", "ENGLISH", "", " English", "en"}) {
    EXPECT_TRUE(IsChinese(language)) << language;
  }
}

// The start and end phrases fix the outer pieces, and the two searches fix how the inserted
// constants meet the text around them.
TEST(TemplateTexts, ChineseClassifyBaseJoinsItsPiecesWithSingleBlankLines) {
  const std::string& base = CnClassifyBase();
  EXPECT_TRUE(base.starts_with("你是一个专业的文档分类专家。"));
  EXPECT_TRUE(base.ends_with(" - 禁止创建只包含1-2个文件的分类"));
  // The blank lines are part of the searched string, so the test fails if the table is joined with
  // a single line break or none.
  const std::string table = "\n\n" + std::string(kCnCategoryTable) + "\n\n";
  const std::string rules = "\n\n" + std::string(kCnMergeRules) + "\n\n";
  // The phrases on both sides of the table are searched as one string, which proves the neighbours
  // and their order, not just that the table is present.
  EXPECT_NE(base.find("等无意义分类" + table + "分类合并规则"), std::string::npos);
  EXPECT_NE(base.find(rules + "分类决策流程："), std::string::npos);
  // Three line breaks in a row would mean that a piece brought its own break to a join that
  // already adds two.
  EXPECT_EQ(base.find("\n\n\n"), std::string::npos);
}

// Only the answer-format blocks carry a line break at an end: one, at the start.
TEST(TemplateTexts, ConstantsHaveTheirStatedEdges) {
  struct Case {
    const char* name;
    // Only a view, so the characters behind it must stay alive until the loop has ended.
    std::string_view text;
    bool starts_with_line_break;
  };
  const Case cases[] = {
      {"standard categories", kCnStandardCategories, false},
      {"category table", kCnCategoryTable, false},
      {"merge rules", kCnMergeRules, false},
      {"cn classify base", CnClassifyBase(), false},
      {"en classify base", kEnClassifyBase, false},
      {"cn json", kCnJsonFormat, true},
      {"en json", kEnJsonFormat, true},
      {"cn rename doc", kCnRenameDoc, false},
      {"cn rename image", kCnRenameImage, false},
      {"en rename doc", kEnRenameDoc, false},
      {"en rename image", kEnRenameImage, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.starts_with('\n'), c.starts_with_line_break) << c.name;
    EXPECT_FALSE(c.text.starts_with("\n\n")) << c.name;
    EXPECT_FALSE(c.text.ends_with('\n')) << c.name;
    EXPECT_FALSE(c.text.ends_with(' ')) << c.name;
  }
}

// Counts separators that do not overlap and adds one: "a\n\nb" gives 2, and a text without a blank
// line, even an empty one, gives 1. A blank line at the very end would count as one more, empty
// section.
int CountSections(std::string_view text) {
  int sections = 1;
  // The search resumes behind both breaks, so three in a row count once; resuming one character
  // later would count them twice.
  for (std::size_t at = text.find("\n\n"); at != std::string_view::npos;
       at = text.find("\n\n", at + 2)) {
    ++sections;
  }
  return sections;
}

// The texts written from a description: their sections, in order, and every quoted piece.
TEST(TemplateTexts, DescribedTextsFollowTheirSections) {
  struct Case {
    const char* name;
    std::string_view text;
    int sections;
    // Order matters here: each piece is searched only behind the end of the one before it.
    std::vector<std::string_view> pieces_in_order;
  };
  // Text between two pieces goes unchecked. Where two lines must touch, one piece spans both, as
  // with the sound effects line and "Merge rules:".
  const Case cases[] = {
      {"en classify base", kEnClassifyBase, 7,
       {"CRITICAL REQUIREMENT:", "Classification principles:\n1. ", "\"Unclassified\"", "\"Other\"",
        "\"Miscellaneous\"", "\"general\"", "\n8. ", "\n\nStandard categories (prefer these):\n",
        " - Documents: contracts, agreements, reports, plans, manuals\n",
        " - Work Files: meetings, presentations, spreadsheets, analytics\n",
        " - Learning Materials: tutorials, courseware, notes, training, certificates\n",
        " - Images: photos, screenshots, icons, posters, graphics\n",
        " - Media: videos, demos, recordings, music, audio\n",
        " - Tech & Development: code, configs, scripts, databases, API docs\n",
        " - Personal Files: resumes, IDs, personal records\n",
        " - Project Assets: project docs, designs, prototypes, requirements\n",
        " - Business: business plans, bids, finance, invoices\n",
        " - Creative Design: UI design, graphic design, video assets, sound effects\n\nMerge rules:\n",
        " - All resumes, CVs, job applications → Personal Files\n",
        " - All images, photos, screenshots → Images\n",
        " - All videos, recordings, animations → Media\n",
        " - All tutorials, courses, training → Learning Materials\n",
        " - All code, programs, scripts → Tech & Development\n\nLANGUAGE REQUIREMENT:",
        "For example:\n - Chinese \"简历\" → \"Personal Files\" / \"Resume\"\n"
        " - Chinese \"合同\" → \"Documents\" / \"Contract\"\n\n"}},
      {"cn rename doc", kCnRenameDoc, 5,
       {"\n\n核心原则：", "\n\n规则：\n1. ", "\"无需更改\"", "\n7. 不要以\"文件名：\"开头\n\n好的示例：\n - ",
        "\n\n坏的示例（绝对避免）：\n - 文档资料（太泛泛）\n - 报告_0328（无意义的日期后缀）\n"
        " - 文件_1234（无意义的数字）\n - PDF文档（只是文件类型）"}},
      {"en rename doc", kEnRenameDoc, 5,
       {"\n\nCore Principle:", "\n\nRules:\n1. ", "\n6. Never return \"No change\" or the original filename\n\n",
        "Good Examples:\n - Q3-Financial-Report-ABC-Corp\n - Python-REST-API-Design-Guide\n"
        " - Employee-Onboarding-Handbook-V2\n - Machine-Learning-Model-Evaluation\n\n"
        "Bad Examples (AVOID):\n - Document (too generic)\n - Report-0328 (meaningless date suffix)\n"
        " - File-1234 (meaningless numbers)"}},
      {"en rename image", kEnRenameImage, 4,
       {"\n\nRules:\n - ", "\"Filename:\"", "\"Image\" or \"Photo\"", "\n\nNaming by content type:\n - ",
        "(e.g., Sales-Agreement-ABC-Corp)", "(e.g., Annual-Team-Building-Outdoor)",
        "(e.g., Q3-Revenue-Growth-Analysis)\n\nOutput filename directly:"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountSections(c.text), c.sections) << c.name;
    std::size_t from = 0;
    for (std::string_view piece : c.pieces_in_order) {
      const std::size_t at = c.text.find(piece, from);
      // An ASSERT, since going on with npos would make the next start position meaningless. It
      // leaves the whole test, so later cases do not run after a missing piece.
      ASSERT_NE(at, std::string_view::npos) << c.name << ": " << piece;
      from = at + piece.size();
    }
  }
}

}  // namespace
}  // namespace template_forge
