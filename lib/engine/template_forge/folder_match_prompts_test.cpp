/*
 * Pins the wording of the folder and category-matching prompts by comparing what TemplateForge
 * returns with literal text. The folder tests look for a stretch of the system prompt that spans
 * the joints between sections, while most matching checks compare a prompt in full. Expected
 * strings are written out here rather than shared with the builders, so a change of wording or
 * spacing there has to be repeated here. The tables carry a case name that is printed on failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// Covers the joints around the optional sections. Since each expected tail is one unbroken string,
// finding it also proves that nothing was inserted between its parts.
TEST(FolderPrompts, RequirementAndSummarySections) {
  struct Case {
    const char* name;
    std::string_view language, summary, custom_prompt;
    std::string_view expected_tail;  // the system prompt from the folder text's last line on
  };
  // The blank-rule row shows the two treatments side by side: the rule " \t " is trimmed away and
  // leaves no heading, while the summary " " is kept, giving two blanks after "summary:", one from
  // the label and one from the summary.
  const Case cases[] = {
      {"chinese, nothing extra", "Chinese", "", "",
       "- 避免创建过于具体或过于宽泛的分类\n\n请对以下文件夹进行分类：\n文件夹名称：照片\n\n"
       "返回JSON格式：{\"category\": \"分类名\", \"subcategory\": \"子分类名\", \"confidence\": 0.95}\n"
       "只返回JSON，不要其他文字。"},
      {"chinese, trimmed rule and summary", "Chinese", "30 张 jpg", "\u3000 按年份 \n",
       "- 避免创建过于具体或过于宽泛的分类\n\n用户自定义要求：按年份\n\n请对以下文件夹进行分类：\n"
       "文件夹名称：照片\n文件夹内容摘要：30 张 jpg\n\n返回JSON格式："},
      {"english, blank rule", "English", " ", " \t ",
       "- Avoid overly specific or overly broad classifications\n\nPlease classify the following "
       "folder:\nFolder name: 照片\nFolder contents summary:  \n\nReturn JSON format: {\"category\": "
       "\"name\", \"subcategory\": \"subcategory\", \"confidence\": 0.95}\nOnly return JSON, no other text."},
      {"english, rule", "English", "", "  by year ",
       "classifications\n\nUser custom requirements: by year\n\nPlease classify the following folder:\n"
       "Folder name: 照片\n\nReturn JSON format:"},
  };
  for (const Case& c : cases) {
    // The user prompt is left out here; the next test covers it.
    const std::string system =
        TemplateForge::classify_folder(c.language, "照片", c.summary, c.custom_prompt).first;
    EXPECT_NE(system.find(c.expected_tail), std::string::npos) << c.name << "\n" << system;
  }
  // Checks the opening of each text, which the tails above don't reach. Summary and rule are left
  // to their default arguments.
  EXPECT_TRUE(TemplateForge::classify_folder("Chinese", "x")
                  .first.starts_with("你是一个专业的文件夹分类助手。请根据文件夹名称和内容摘要对其进行合理的分类。\n\n任务要求：\n1. "));
  EXPECT_TRUE(TemplateForge::classify_folder("English", "x")
                  .first.starts_with("You are a professional folder classification assistant."));
}

// Passes a summary, and in Chinese a rule too, to show that neither leaks into the user prompt.
TEST(FolderPrompts, UserPromptRepeatsOnlyTheName) {
  EXPECT_EQ(TemplateForge::classify_folder("Chinese", "旅行", "摘要", "规则").second,
            "请对文件夹 '旅行' 进行分类，并提供JSON格式的结果。");
  EXPECT_EQ(TemplateForge::classify_folder("English", "Trips", "summary").second,
            "Please classify the folder 'Trips' and provide results in JSON format.");
}

// Runs the switches against present and empty facts, because the note depends on the switches and
// the analysis text on both.
TEST(MatchPrompts, ReferenceItemsChooseFactsAndNote) {
  struct Case {
    const char* name;
    ReferenceItems references;
    std::string_view content, filename;
    std::string_view note;  // appended to the system prompt; empty for none
    std::string_view analysis;
  };
  constexpr std::string_view kNameOnly =
      "\n\nNote: Currently classifying based on filename only, focus on analyzing key information in the filename.";
  constexpr std::string_view kBoth =
      "\n\nNote: Using both filename and content for matching. The filename provides important clues; prioritize it.";
  // Three outcomes are easy to break. With both switches off, the body comes back through the
  // fallback and no note is added. A filename reached through the fallback appears bare, as
  // "a.pdf", not as "Filename: a.pdf". With both facts empty, the analysis line is blank but the
  // prompt is still built.
  const Case cases[] = {
      {"defaults: content only", {}, "body", "a.pdf", "", "body"},
      {"filename switched on", {std::nullopt, true}, "body", "a.pdf", kBoth, "body\nFilename: a.pdf"},
      {"filename only", {false, true}, "body", "a.pdf", kNameOnly, "Filename: a.pdf"},
      {"filename only, no name: content", {false, true}, "body", "", kNameOnly, "body"},
      {"filename only, nothing", {false, true}, "", "", kNameOnly, ""},
      {"content off only: fallback", {false, std::nullopt}, "body", "a.pdf", "", "body"},
      {"content off, no content: name", {false, false}, "", "a.pdf", "", "a.pdf"},
      {"both on, empty content", {true, true}, "", "a.pdf", kBoth, "Filename: a.pdf"},
  };
  const std::vector<std::string> categories{"Finance", "Travel"};
  for (const Case& c : cases) {
    // The empty rule keeps the requirements heading out, so the user prompt must begin at the
    // analysis heading.
    const PromptPair pair =
        TemplateForge::match_existing("English", c.content, categories, "", c.filename, c.references);
    EXPECT_EQ(pair.first,
              "You are a document classification expert. Analyze the provided information and select "
              "the most appropriate classification name from the given classification list.\n\n"
              "CRITICAL: All output must be in English only, regardless of document content language.\n\n"
              "If there is no suitable classification, return \"No Match\". Only return one "
              "classification name, no other text." + std::string(c.note))
        << c.name;
    // Full equality also fixes the order of the categories and the absence of a line break after
    // the last one.
    EXPECT_EQ(pair.second, "Analysis information:\n" + std::string(c.analysis) +
                               "\n\nAvailable classification list:\nFinance\nTravel")
        << c.name;
  }
}

TEST(MatchPrompts, ChineseTextsAndUserRule) {
  // The filename label stays "文件名" with an ASCII colon and blank, though the headings around it
  // use the full-width colon.
  const PromptPair plain = TemplateForge::match_existing("Chinese", "内容", {}, "", "报告.pdf", {true, true});
  EXPECT_EQ(plain.first,
            "你是一个文档分类专家。请分析提供的信息，并从给定的分类列表中选择最合适的分类名称。\n\n"
            "如果没有合适的分类，返回\"未匹配\"。只返回一个分类名称，不要有任何其他文本。\n\n"
            "注意：当前同时参考文件名和文件内容进行分类匹配，文件名提供了重要的分类线索，请重点考虑。");
  // An empty list leaves the header with nothing after it.
  EXPECT_EQ(plain.second, "分析信息：\n内容\n文件名: 报告.pdf\n\n可选的分类列表：\n");

  const std::vector<std::string> categories{"财务"};
  // Content "c" is present but switched off, and the note is the last thing in the system prompt.
  EXPECT_TRUE(TemplateForge::match_existing("Chinese", "c", categories, "", "f", {false, true})
                  .first.ends_with("\n\n注意：当前仅根据文件名进行分类匹配，请重点分析文件名中的关键信息来选择最适合的分类。"));
  // The blanks around the rule survive, which shows that it isn't trimmed. Filename and switches
  // are omitted, so the content alone is shown.
  EXPECT_EQ(TemplateForge::match_existing("Chinese", "c", categories, " 按用途 ").second,
            "请按照以下要求进行分类：\n 按用途 \n\n分析信息：\nc\n\n可选的分类列表：\n财务");
  // The category name stays Chinese inside an English prompt: the list is passed through
  // untranslated.
  EXPECT_EQ(TemplateForge::match_existing("English", "c", categories, "by use").second,
            "Please classify according to the following requirements:\nby use\n\n"
            "Analysis information:\nc\n\nAvailable classification list:\n财务");
}

}  // namespace
}  // namespace template_forge
