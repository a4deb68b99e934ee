/*
 * Pins the wording of the refinement and aggregation prompts in both languages. Each test calls a
 * static TemplateForge function and looks at the returned pair, whose first part is the system
 * message and whose second is the user message. Long system messages are checked by their start,
 * end or key passages, short user messages mostly in full. Calls that leave out arguments also fix
 * the defaults.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// The row with "english" expects the Chinese prompt: the language name is matched with its capital
// letter. The blanks in " x " must survive, and an empty rule leaves only the label.
TEST(RefinementPrompts, LanguageAndRule) {
  struct Case {
    std::string_view language, rule;
    std::string_view system_start, user_prompt;
  };
  const Case cases[] = {
      {"Chinese", "按类型", "你是一名提示词编写专家。", "用户的分类规则：按类型"},
      {"english", " x ", "你是一名提示词编写专家。", "用户的分类规则： x "},
      {"Chinese", "", "你是一名提示词编写专家。", "用户的分类规则："},
      {"English", "by type", "You are an expert in writing prompts.", "User's classification rule: by type"},
      {"English", "", "You are an expert in writing prompts.", "User's classification rule: "},
  };
  for (const Case& c : cases) {
    const PromptPair pair = TemplateForge::refine_user_prompt(c.rule, c.language);
    EXPECT_TRUE(pair.first.starts_with(c.system_start)) << c.language;
    EXPECT_EQ(pair.second, c.user_prompt);
  }
  // Leaving out the language must give the same pair as "Chinese".
  EXPECT_EQ(TemplateForge::refine_user_prompt("r"), TemplateForge::refine_user_prompt("r", "Chinese"));
}

// The answer format names exactly the keys that file classification reads back.
TEST(RefinementPrompts, AnswerFormatAndDimensions) {
  // The passages include their surrounding line breaks, so a changed separator fails as surely as
  // a changed key or dimension word.
  const std::string chinese = TemplateForge::refine_user_prompt("r").first;
  EXPECT_NE(chinese.find("\n\n返回JSON格式：\n{\"refined_prompt\": \"完善后的分类指令\", "
                         "\"classification_dimension\": \"维度\", \"needs_content\": true或false}\n\n重要：\n- "),
            std::string::npos);
  EXPECT_NE(chinese.find("（type=按文件类型/扩展名, time=按时间/日期, address=按地址, content=按内容主题, "
                         "size=按大小, organization=按组织机构, author=按作者, project=按项目, "
                         "custom=其他自定义规则）"),
            std::string::npos);
  const std::string english = TemplateForge::refine_user_prompt("r", "English").first;
  EXPECT_NE(english.find("\n\nReturn JSON format:\n{\"refined_prompt\": \"refined directive\", "
                         "\"classification_dimension\": \"dimension\", \"needs_content\": true/false}"
                         "\n\nImportant:\n- "),
            std::string::npos);
  EXPECT_NE(english.find("(type=by file type/extension, time=by date/time, address=by location, "
                         "content=by content topic, size=by file size, organization=by institution, "
                         "author=by author, project=by project, custom=other)"),
            std::string::npos);
  EXPECT_TRUE(english.ends_with("\n- Only return JSON, nothing else"));
  EXPECT_TRUE(chinese.ends_with("\n- 只返回JSON，不要其他文字"));
}

// The task list follows the role line on the next line; only the answer format and the
// notes are set off by blank lines.
TEST(RefinementPrompts, BlankLinesOnlyBeforeAnswerFormatAndNotes) {
  const struct {
    const char* language;
    const char* task_heading;
  } cases[] = {{"Chinese", "\n你的任务是：\n1. "}, {"English", "\nYour task:\n1. "}};
  for (const auto& c : cases) {
    const std::string system = TemplateForge::refine_user_prompt("r", c.language).first;
    // The heading starts with a line break, so equal positions mean that it begins at the first
    // break in the prompt and that the role text before it is one line.
    EXPECT_EQ(system.find(c.task_heading), system.find('\n')) << c.language;
    std::size_t blank_lines = 0;
    // Moving on by 2 skips the pair just counted, so it is not counted again.
    for (std::size_t at = system.find("\n\n"); at != std::string::npos; at = system.find("\n\n", at + 2)) {
      ++blank_lines;
    }
    EXPECT_EQ(blank_lines, 2u) << c.language;
  }
}

TEST(AggregationPrompts, NumbersAndLanguage) {
  // The repeated name is deliberate: the user message must report 3 categories and list it twice.
  const std::vector<std::string> names{"合同", "发票", "合同"};
  // With language and maximum left out, the expected text is Chinese and the limit is 8.
  const PromptPair chinese = TemplateForge::aggregate_categories(names);
  EXPECT_NE(chinese.first.find("4. 聚合后的类别总数应不超过 8 个\n5. 如果某个类别已经足够概括且独立，可以保持不变\n"
                               "6. 优先使用标准分类名称：文档资料, 工作文件, 学习资料, 图片素材, 视频音频, "
                               "技术开发, 个人文件, 项目资料, 商务资料, 创意设计\n\n返回JSON格式：\n"),
            std::string::npos);
  EXPECT_TRUE(chinese.first.ends_with("]}}\n\n只返回JSON，不要其他解释。"));
  EXPECT_EQ(chinese.second, "当前分类列表（共3个，需要聚合到不超过8个）：\n合同, 发票, 合同");

  const PromptPair english = TemplateForge::aggregate_categories(names, "English", 5);
  EXPECT_NE(english.first.find("\n4. The total number of categories after aggregation should not exceed 5\n"
                               "5. If a category is already broad and independent enough, keep it as is\n"),
            std::string::npos);
  // "文档资料" is the first standard category of the Chinese prompt, so its absence shows that the
  // list was not inserted here.
  EXPECT_EQ(english.first.find("文档资料"), std::string::npos);
  EXPECT_EQ(english.second,
            "Current category list (3 categories, aggregate to no more than 5):\n合同, 发票, 合同");

  // An empty list must still produce the heading line, ending in a line break with no names after
  // it.
  EXPECT_EQ(TemplateForge::aggregate_categories({}, "Chinese", 12).second,
            "当前分类列表（共0个，需要聚合到不超过12个）：\n");
  // A negative maximum is passed through as text rather than clamped or rejected.
  EXPECT_EQ(TemplateForge::aggregate_categories({}, "English", -1).second,
            "Current category list (0 categories, aggregate to no more than -1):\n");
}

}  // namespace
}  // namespace template_forge
