/*
 * Fixes the prompts of the three classification modes and the choice between them. Some tests go
 * through classify, where the arguments select the mode, and others call a mode directly to
 * isolate its text. The system message is the first part of each pair and carries rules, existing
 * categories and answer format; the second part carries the file's details. Many expectations are
 * complete strings, so spacing and order count as much as wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/engine/template_forge/template_forge.h"
#include "lib/common/utf8_text.h"

namespace template_forge {
namespace {

// The last Chinese iron rule, used as an anchor to show that the type lines follow it immediately.
constexpr std::string_view kCnIronRulesEnd = "- 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息";

// The opening words of the system message reveal which mode ran. Both custom modes begin with
// "你是文件分类助手。严格按照", so the expected starts run past that point to tell them apart.
TEST(ClassifyPrompts, DispatchNeedsARuleForEitherCustomMode) {
  struct Case {
    const char* name;
    std::string_view custom_prompt;
    std::optional<RefinementInfo> refined_info;
    std::string_view system_start;
  };
  // The values are given in order: refined prompt, then dimension.
  const RefinementInfo refined{"精确规则", "content"};
  const Case cases[] = {
      {"nothing", "", std::nullopt, "你是一个专业的文档分类专家。"},
      {"refinement without a rule", "", refined, "你是一个专业的文档分类专家。"},
      {"rule only", "按项目", std::nullopt, "你是文件分类助手。严格按照用户规则分类。"},
      {"rule and refinement", "按项目", refined, "你是文件分类助手。严格按照下面的分类规则执行"},
      {"rule of blanks", "  ", std::nullopt, "你是文件分类助手。严格按照用户规则分类。"},
  };
  for (const Case& c : cases) {
    const PromptPair pair =
        TemplateForge::classify("Chinese", "内容", "a.pdf", ".pdf", c.custom_prompt, c.refined_info);
    EXPECT_TRUE(pair.first.starts_with(c.system_start)) << c.name;
  }
  EXPECT_TRUE(TemplateForge::classify("English", "c", "f").first.starts_with(kEnClassifyBase));
  // Lower-case "english" is not taken for English and gets the Chinese base prompt.
  EXPECT_TRUE(TemplateForge::classify("english", "c", "f").first.starts_with(CnClassifyBase()));
}

// Covers the item list with all parts, without a file type, with only a file type and with
// nothing. In the last case "unknown" stands alone after the introduction.
TEST(ClassifyPrompts, DefaultModeItems) {
  struct Case {
    bool is_chinese;
    std::string_view content, filename, file_type;
    std::string_view user_prompt;
  };
  const Case cases[] = {
      {true, "季度报告", "报告.docx", ".docx",
       "请分析以下信息并分类：\n\n【文件内容】\n季度报告\n\n【文件名】报告.docx\n\n【文件类型】.docx"},
      {false, "notes", "a.txt", "",
       "Please analyze the following information and classify it:\n\n【File content】\nnotes\n\n"
       "【Filename】a.txt"},
      {false, "", "", ".md", "Please analyze the following information and classify it:\n\n【File type】.md"},
      {true, "", "", "", "请分析以下信息并分类：\n\nunknown"},
  };
  for (const Case& c : cases) {
    const PromptPair pair =
        TemplateForge::classify_default(c.is_chinese, c.content, c.filename, c.file_type, {});
    EXPECT_EQ(pair.second, c.user_prompt);
    // Comparing the whole system message shows that nothing comes between base prompt and answer
    // format when there are no existing categories.
    EXPECT_EQ(pair.first, c.is_chinese ? CnClassifyBase() + std::string(kCnJsonFormat)
                                       : std::string(kEnClassifyBase) + std::string(kEnJsonFormat));
  }
}

// The same two names go through each mode to show which header introduces them. The default mode
// uses the plain header, both custom modes the bracketed one.
TEST(ClassifyPrompts, ExistingCategoriesUseEachModesHeader) {
  const std::vector<std::string> two{"Finance", "Travel"};
  EXPECT_EQ(TemplateForge::classify("English", "c", "f", "", "", std::nullopt, two).first,
            std::string(kEnClassifyBase) +
                "\n\nExisting categories (reuse when applicable):\nFinance, Travel" +
                std::string(kEnJsonFormat));
  EXPECT_EQ(TemplateForge::classify("Chinese", "c", "f", "", "", std::nullopt, two).first,
            CnClassifyBase() + "\n\n已有分类（优先复用）：\nFinance, Travel" + std::string(kCnJsonFormat));

  const std::string simple = TemplateForge::classify_simple_custom(true, "c", "f", "", "规则", two).first;
  // Matching the end of the prompt fixes the order as requirements, category section, answer
  // format.
  EXPECT_TRUE(simple.ends_with("就从内容中找到相应信息\n\n【已有分类（优先复用）】\nFinance, Travel" +
                               std::string(kCnJsonFormat)));
  // The empty refinement makes both fallbacks apply: the rule is "rule" and the dimension
  // "content". No type lines may therefore appear between the iron rules and the category header.
  const std::string refined =
      TemplateForge::classify_custom(false, "c", "f", "", "rule", RefinementInfo{}, two).first;
  EXPECT_TRUE(refined.ends_with(
      "in the content\n\n【Existing categories (reuse if applicable)】\nFinance, Travel" +
      std::string(kEnJsonFormat)));

  // An empty list adds no section at all.
  EXPECT_EQ(TemplateForge::classify_default(false, "c", "f", "", {}).first,
            std::string(kEnClassifyBase) + std::string(kEnJsonFormat));
}

// Spells out the complete system message for two dimensions. "time" leaves the iron rules as they
// are, since it affects only the user message, while "type" adds two lines after them.
TEST(ClassifyPrompts, RefinedModeSystemPrompts) {
  EXPECT_EQ(
      TemplateForge::classify_custom(true, "c", "f", "", "原始", RefinementInfo{"按年份分类", "time"}, {}).first,
      "你是文件分类助手。严格按照下面的分类规则执行，不允许偏离。\n\n【分类规则】\n按年份分类\n\n【铁律】\n"
      "- 100% 按上述规则分类，禁止自行创造其他分类维度\n"
      "- 禁止使用\"未分类\"、\"其他\"等无意义分类\n"
      "- 从文件内容/元数据中提取信息来做分类决策\n"
      "- 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息" +
          std::string(kCnJsonFormat));
  // The refined rule "By extension" takes the place of "raw", which must not appear anywhere in
  // the result.
  EXPECT_EQ(
      TemplateForge::classify_custom(false, "c", "f", "", "raw", RefinementInfo{"By extension", "type"}, {}).first,
      "You are a file classification assistant. Strictly follow the rules below.\n\n"
      "【Classification Rules】\nBy extension\n\n【Iron Rules】\n"
      "- Follow the above rules 100%; do NOT create other classification dimensions\n"
      "- Never use \"Unclassified\", \"Other\", or any vague categories\n"
      "- Extract relevant info from file content/metadata to make classification decisions\n"
      "- If the user wants classification by address/date/type, find that info in the content\n"
      "- Only look at file extension; do NOT analyze file content\n"
      "- Same type files MUST go into the same category" +
          std::string(kEnJsonFormat));
  // The type lines follow the Chinese iron rules too, but only for the exact word "type".
  const std::string chinese_type =
      TemplateForge::classify_custom(true, "c", "f", "", "r", RefinementInfo{"r", "type"}, {}).first;
  // Joining anchor, type lines and answer format into one search string proves that they are
  // adjacent and not merely present.
  EXPECT_NE(chinese_type.find(std::string(kCnIronRulesEnd) +
                              "\n- 只看文件扩展名，不要分析文件内容\n- 相同类型的文件必须归入同一个分类" +
                              std::string(kCnJsonFormat)),
            std::string::npos);
  const std::string capitalised =
      TemplateForge::classify_custom(true, "c", "f", "", "r", RefinementInfo{"r", "Type"}, {}).first;
  // With a capital letter the word is just another dimension, so the instruction to look only at
  // the extension must be absent.
  EXPECT_EQ(capitalised.find("只看文件扩展名"), std::string::npos);
}

// A missing refined prompt falls back to "用户规则", but a present one is used whatever it holds. The
// empty one puts the heading's line break directly before the two that open the iron rules, giving
// three in a row. The word "None" is ordinary text and does not count as missing.
TEST(ClassifyPrompts, RefinedModeRuleFallsBackToTheUserRule) {
  struct Case {
    RefinementInfo info;
    std::string_view expected_rule_line;
  };
  const Case cases[] = {
      {{"refined", std::nullopt}, "【分类规则】\nrefined\n\n"},
      {{std::nullopt, "time"}, "【分类规则】\n用户规则\n\n"},
      {{"", std::nullopt}, "【分类规则】\n\n\n【铁律】"},
      {{"None", std::nullopt}, "【分类规则】\nNone\n\n"},
  };
  for (const Case& c : cases) {
    const std::string system =
        TemplateForge::classify_custom(true, "c", "f", "", "用户规则", c.info, {}).first;
    EXPECT_NE(system.find(c.expected_rule_line), std::string::npos) << c.expected_rule_line;
  }
}

// Each row checks what the dimension lets through. "type" drops the content although it is
// supplied, "time" changes its label, and a missing or other dimension shows it under the plain
// label. The name line remains even when the name is empty.
TEST(ClassifyPrompts, RefinedModeItemsFollowTheDimension) {
  struct Case {
    const char* name;
    bool is_chinese;
    std::optional<std::string> dimension;
    std::string_view content, filename, file_type;
    std::string_view user_prompt;
  };
  const Case cases[] = {
      {"type shows no content", true, "type", "正文", "a.pdf", ".pdf", "对以下文件分类：\n\n文件名: a.pdf\n扩展名: .pdf"},
      {"missing dimension shows all", false, std::nullopt, "body", "a.pdf", "",
       "Classify this file:\n\nFilename: a.pdf\nFile content:\nbody"},
      {"time labels the content", false, "time", "2024", "a.pdf", ".pdf",
       "Classify this file:\n\nFilename: a.pdf\nExtension: .pdf\nFile content (for date extraction):\n2024"},
      {"other dimension", true, "address", "北京", "b.txt", "", "对以下文件分类：\n\n文件名: b.txt\n文件内容:\n北京"},
      {"empty name is still shown", true, "content", "", "", "", "对以下文件分类：\n\n文件名: "},
      {"time without content", true, "time", "", "c.txt", "", "对以下文件分类：\n\n文件名: c.txt"},
  };
  for (const Case& c : cases) {
    // The raw and the refined rule are the same here because only the user message is compared.
    const PromptPair pair = TemplateForge::classify_custom(
        c.is_chinese, c.content, c.filename, c.file_type, "rule", RefinementInfo{"rule", c.dimension}, {});
    EXPECT_EQ(pair.second, c.user_prompt) << c.name;
  }
}

TEST(ClassifyPrompts, TimeDimensionShowsTheFirst1500CodePoints) {
  std::string content;
  // The character changes at position 1500, so one character too many would bring in a "月". Both
  // take three bytes in UTF-8; a limit counted in bytes would show only 500 of them.
  for (int i = 0; i < 4000; ++i) content += i < 1500 ? "日" : "月";
  const PromptPair pair = TemplateForge::classify(
      "Chinese", content, "a.txt", "", "按月份", RefinementInfo{std::nullopt, "time"});
  const std::string head = "对以下文件分类：\n\n文件名: a.txt\n文件内容（用于提取日期）:\n";
  // A failed start must end the test, because substr below throws if the message is shorter than
  // `head`.
  ASSERT_TRUE(pair.second.starts_with(head));
  const std::string shown = pair.second.substr(head.size());
  // The count and the missing "月" together prove that exactly the first 1500 characters are shown;
  // either check alone would let a wrong cut pass.
  EXPECT_EQ(utf8::code_point_count(shown), 1500u);
  EXPECT_EQ(shown.find("月"), std::string::npos);
  // The refinement has a dimension but no prompt, so the user's own rule must fill the rule
  // section.
  EXPECT_NE(pair.first.find("【分类规则】\n按月份\n"), std::string::npos);
}

// Compares both languages in full, with the user's rule unchanged between heading and
// requirements.
TEST(ClassifyPrompts, SimpleCustomMode) {
  const PromptPair english = TemplateForge::classify_simple_custom(false, "text", "a.pdf", ".pdf", "By client", {});
  EXPECT_EQ(english.first,
            "You are a file classification assistant. Follow the user's rules exactly.\n\n"
            "【User's Classification Rules - ABSOLUTE PRIORITY】\nBy client\n\nRules:\n"
            "1. Follow the user's rules 100%; do not use your own categories\n"
            "2. Never use \"Unclassified\", \"Other\", or any vague categories\n"
            "3. Extract relevant info from file content/metadata to make classification decisions\n"
            "4. If user wants classification by address/date/type, find that info in the content" +
                std::string(kEnJsonFormat));
  // The file type is never shown.
  EXPECT_EQ(english.second, "Please analyze and classify:\n\n【File content】\ntext\n\n【Filename】a.pdf");

  // A file type is the only detail given, and this mode ignores it, so the item list is empty and
  // "unknown" takes its place.
  const PromptPair chinese = TemplateForge::classify_simple_custom(true, "", "", ".pdf", "按客户", {});
  EXPECT_EQ(chinese.first,
            "你是文件分类助手。严格按照用户规则分类。\n\n【用户的分类规则 - 绝对优先】\n按客户\n\n要求：\n"
            "1. 100%按照用户规则执行，不要使用自己的预设分类\n"
            "2. 禁止使用\"未分类\"、\"其他\"等无意义分类\n"
            "3. 从文件内容/元数据中提取信息来做分类决策\n"
            "4. 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息" +
                std::string(kCnJsonFormat));
  EXPECT_EQ(chinese.second, "请分析以下信息并分类：\n\nunknown");
}

}  // namespace
}  // namespace template_forge
