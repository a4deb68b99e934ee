/*
 * Checks the rename prompts in both modes: without a rule, the fixed templates chosen by language
 * and image flag; with one, the texts built around that rule. Most tests go through rename, so
 * they cover the choice of mode as well as the text, and the default user prompts are checked on
 * rename_default directly. Long prompts are compared as literals, which makes a change of wording
 * or line breaks in the builders fail here. The last tests cover what both modes share: the hidden
 * extension and the metadata block at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// Compares with the shared template constants, not with their text, so it proves the choice of
// template and leaves their wording free to change.
TEST(RenamePrompts, DefaultModePicksTheFixedTemplate) {
  struct Case {
    std::string_view language;
    bool is_image;
    std::string_view system_prompt;
  };
  // The lower-case "english" row expects the Chinese template: the language name is matched by
  // case, and this spelling doesn't select English.
  const Case cases[] = {
      {"Chinese", false, kCnRenameDoc},
      {"Chinese", true, kCnRenameImage},
      {"English", false, kEnRenameDoc},
      {"English", true, kEnRenameImage},
      {"english", true, kCnRenameImage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateForge::rename(c.language, "c", "f", ".pdf", "", {}, c.is_image).first,
              c.system_prompt);
  }
}

// Covers the four combinations of language and image flag. Empty metadata adds no block, so each
// expected text ends with the closing instructions.
TEST(RenamePrompts, DefaultModeUserPrompts) {
  struct Case {
    bool is_chinese;
    bool is_image;
    std::string_view content;
    std::string_view user_prompt;
  };
  // In the last row the content is empty: the label's line break is followed by the closing's two,
  // which gives "\n\n\n" and shows that the heading stays.
  const Case cases[] = {
      {true, true, "一只猫",
       "原文件名：IMG_01\n图片识别内容：一只猫\n\n根据图片的具体内容，提炼核心主题，生成一个精准的描述性文件名："},
      {true, false, "年度预算",
       "原始文件名：IMG_01\n\n文档内容：\n年度预算\n\n"
       "请仔细阅读以上内容，提炼文档的核心主题和关键信息。生成一个精准概括文档内容的文件名，要求：\n"
       "- 包含文档涉及的具体主题、实体名称或关键词\n"
       "- 让人一看文件名就知道文档讲的是什么\n"
       "- 不要加日期、不要加泛泛的前缀"},
      {false, true, "a red car",
       "Original filename: IMG_01\nImage content: a red car\n\nBased on the specific content shown in "
       "this image, generate a descriptive filename that captures the core subject:"},
      {false, false, "",
       "Original filename: IMG_01\n\nDocument content:\n\n\nBased on the above content, extract the core "
       "theme and key information. Generate a filename that accurately summarizes what this document "
       "is about. Focus on specific subjects, entities, and topics mentioned in the content:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TemplateForge::rename_default(c.is_chinese, c.content, "IMG_01", ".jpg", {}, c.is_image).second,
              c.user_prompt);
  }
}

// Compares the Chinese prompts in full, then only the joints and a few fixed lines of the English
// ones.
TEST(RenamePrompts, CustomModeEmbedsTheRuleUnchanged) {
  const PromptPair chinese = TemplateForge::rename("Chinese", "正文", "2024_报告", ".pdf", "日期_公司名");
  EXPECT_EQ(chinese.first,
            "你是文件重命名助手。你唯一的任务是严格按照用户的命名规则生成新文件名。\n\n"
            "【用户的命名规则 - 绝对优先】\n日期_公司名\n\n"
            "【执行方法】\n"
            "1. 仔细阅读原始文件名和文档内容\n"
            "2. 从文档内容中提取用户规则所需的全部信息（日期、姓名、作者、分类号、标题、书名、ISBN等）\n"
            "3. 按照用户指定的格式精确组合\n"
            "4. 如果用户提到特定字段（如\"作者\"、\"书名\"、\"中图分类号\"、\"出版社\"），你必须从文档内容中找到并提取\n"
            "5. 如果某个必要字段在内容中找不到，使用合理的替代或跳过\n"
            "\n"
            "【技术规则】\n"
            "- 只返回文件名主体（不要扩展名如.pdf、不要点号、不要引号）\n"
            "- 不要包含非法字符：/ \\ : * ? \" < > |\n"
            "- 文件名长度不限，包含用户要求的所有信息\n"
            "- 绝不返回\"无需更改\"或原始文件名\n"
            "\n"
            "只输出新文件名，不要任何其他文字。");
  // The rule itself is absent from this text; the task block just points to it.
  EXPECT_EQ(chinese.second,
            "原始文件名（请仔细分析）：\n2024_报告\n\n文档内容：\n正文\n\n"
            "你的任务：\n"
            "根据上述用户的自定义命名规则，生成新文件名，步骤如下：\n"
            "1. 从原始文件名中提取需要的部分（日期、前缀等）\n"
            "2. 从文档内容中提取信息（企业名称、项目名称等）\n"
            "3. 按照用户指定的格式组合它们\n"
            "\n"
            "只返回新文件名（不要扩展名、不要解释）。");

  // Two blanks are enough to select custom mode, and they appear untouched on the line under the
  // heading.
  const PromptPair english = TemplateForge::rename("English", "body", "old", "", "  ");
  EXPECT_TRUE(english.first.starts_with(
      "You are a file renaming assistant. Your ONLY task is to follow the user's naming rules exactly."
      "\n\n【User's Naming Rules - ABSOLUTE PRIORITY】\n  \n\n【How to Execute】\n1. "));
  EXPECT_NE(english.first.find("\n\n【Technical Rules】\n- "), std::string::npos);
  EXPECT_NE(english.first.find("\n- No invalid characters: / \\ : * ? \" < > |\n"), std::string::npos);
  EXPECT_TRUE(english.first.ends_with("\n\nOutput ONLY the new filename, nothing else."));
  EXPECT_TRUE(english.second.starts_with(
      "ORIGINAL FILENAME (analyze carefully):\nold\n\nDOCUMENT CONTENT:\nbody\n\nYOUR TASK:\n"));
}

// Passes is_image as true together with a rule and still expects the document headings, with the
// picture's description placed as document content.
TEST(RenamePrompts, CustomModeHasNoImageVariant) {
  const PromptPair pair = TemplateForge::rename("Chinese", "一只猫", "IMG_01", ".jpg", "动物名", {}, true);
  EXPECT_TRUE(pair.first.starts_with("你是文件重命名助手。"));
  EXPECT_TRUE(pair.second.starts_with("原始文件名（请仔细分析）：\nIMG_01\n\n文档内容：\n一只猫\n\n"));
}

// Uses a made-up extension because the execution blocks mention ".pdf" as an example, so searching
// for a real one could match the template's own text.
TEST(RenamePrompts, ExtensionIsNeverShown) {
  // The empty rule selects default mode and the other custom mode; with both image flags this
  // makes four combinations, each checked in both prompts.
  for (std::string_view rule : {"", "按日期"}) {
    for (bool is_image : {false, true}) {
      const PromptPair pair = TemplateForge::rename("English", "c", "f", ".zzqx", rule, {}, is_image);
      EXPECT_EQ(pair.first.find("zzqx"), std::string::npos);
      EXPECT_EQ(pair.second.find("zzqx"), std::string::npos);
    }
  }
}

// Checks which entries appear and that the block closes the user prompt.
TEST(RenamePrompts, MetadataBlock) {
  struct Case {
    const char* name;
    std::string_view language;
    std::string_view custom_prompt;
    FileMetadata metadata;
    std::string_view expected_end;  // empty: no block at all
  };
  const FileMetadata full{"2024-01-05", "2024-02-01", "12 KB"};
  // Most expected ends begin with the last characters of the closing text, such as "content:" or
  // "explanation).", so they also prove that the block follows it directly. The size-only row in
  // custom mode expects no block, since the size is the one entry that mode leaves out.
  const Case cases[] = {
      {"english default", "English", "", full,
       "content:\n\n[File metadata: Created: 2024-01-05, Modified: 2024-02-01, Size: 12 KB]"},
      {"english custom drops size", "English", "rule", full,
       "explanation).\n\n[File metadata: Created: 2024-01-05, Modified: 2024-02-01]"},
      {"chinese default", "Chinese", "", full,
       "前缀\n\n[文件元数据: 创建日期: 2024-01-05, 修改日期: 2024-02-01, 文件大小: 12 KB]"},
      {"only modified", "Chinese", "规则", {"", "2024-02-01", "12 KB"}, "解释）。\n\n[文件元数据: 修改日期: 2024-02-01]"},
      {"only size in custom mode", "English", "rule", {"", "", "12 KB"}, ""},
      {"nothing given", "English", "", {}, ""},
  };
  for (const Case& c : cases) {
    const std::string user = TemplateForge::rename(c.language, "content", "f", "", c.custom_prompt, c.metadata).second;
    if (c.expected_end.empty()) {
      // A search for the bracket is enough to show that the block is missing, because neither the
      // inputs nor the English user-prompt texts used in these rows contain one.
      EXPECT_EQ(user.find('['), std::string::npos) << c.name;
    } else {
      EXPECT_TRUE(user.ends_with(c.expected_end)) << c.name << "\n" << user;
    }
  }
}

}  // namespace
}  // namespace template_forge
