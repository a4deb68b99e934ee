// Folder classification prompts and matching a file to existing categories.
#include <string>
#include <vector>

#include "lib/common/utf8_text.h"
#include "lib/engine/template_forge/prompt_text.h"
#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// Has no line break at its end: classify_folder puts the rule section or the folder line straight
// after it, and each of those starts with its own "\n\n". A break added here would show up as an
// extra blank line in the prompt.
constexpr std::string_view kCnFolderText =
    "你是一个专业的文件夹分类助手。请根据文件夹名称和内容摘要对其进行合理的分类。\n"
    "\n"
    "任务要求：\n"
    "1. 主要分类(category)：提供一个概括性的主要类别\n"
    "2. 详细子类别(subcategory)：提供一个更具体的子类别，与文件夹名称紧密相关\n"
    "3. 置信度(confidence)：评估分类的准确性，范围0-1\n"
    "\n"
    "分类原则：\n"
    "- 根据文件夹名称的含义进行分类\n"
    "- 考虑文件夹的内容摘要信息\n"
    "- 主要分类应具有概括性，便于归档管理\n"
    "- 子类别应与文件夹名称高度匹配\n"
    "- 避免创建过于具体或过于宽泛的分类";
constexpr std::string_view kEnFolderText =
    "You are a professional folder classification assistant. Classify folders based on their "
    "names and content summaries.\n"
    "\n"
    "Task Requirements:\n"
    "1. Main category (category): provide a general main category\n"
    "2. Detailed subcategory (subcategory): provide a more specific subcategory that is closely "
    "related to the folder name\n"
    "3. Confidence (confidence): evaluate the accuracy of the classification, range 0-1\n"
    "\n"
    "Classification Principles:\n"
    "- Classify according to the meaning of the folder name\n"
    "- Consider the content summary when one is available\n"
    "- Main categories should be general and convenient for archival management\n"
    "- Subcategories should closely match the folder name\n"
    "- Avoid overly specific or overly broad classifications";

// The reply for no fit depends on the language: 未匹配 here, "No Match" in the English text. Code
// that reads the answer has to compare with the wording of the language it asked in.
constexpr std::string_view kCnMatchSystem =
    "你是一个文档分类专家。请分析提供的信息，并从给定的分类列表中选择最合适的分类名称。\n\n"
    "如果没有合适的分类，返回\"未匹配\"。只返回一个分类名称，不要有任何其他文本。";
// Carries an extra rule, English-only output, that has no counterpart in the Chinese text. The two
// are therefore not line-by-line translations, and an edit to one needs a separate look at the
// other.
constexpr std::string_view kEnMatchSystem =
    "You are a document classification expert. Analyze the provided information and select the "
    "most appropriate classification name from the given classification list.\n"
    "\n"
    "CRITICAL: All output must be in English only, regardless of document content language.\n"
    "\n"
    "If there is no suitable classification, return \"No Match\". Only return one classification "
    "name, no other text.";
// The four notes open with "\n\n" because match_existing appends them directly to a system text
// that ends without a line break.
constexpr std::string_view kCnFilenameOnlyNote =
    "\n\n注意：当前仅根据文件名进行分类匹配，请重点分析文件名中的关键信息来选择最适合的分类。";
constexpr std::string_view kEnFilenameOnlyNote =
    "\n\nNote: Currently classifying based on filename only, focus on analyzing key information "
    "in the filename.";
constexpr std::string_view kCnBothFactsNote =
    "\n\n注意：当前同时参考文件名和文件内容进行分类匹配，文件名提供了重要的分类线索，请重点考虑。";
constexpr std::string_view kEnBothFactsNote =
    "\n\nNote: Using both filename and content for matching. The filename provides important "
    "clues; prioritize it.";

}  // namespace

// Puts the whole task into the system prompt: principles, then the optional user rule, folder
// name, optional summary and reply format. The user prompt only restates the folder name, so the
// summary and rule reach the model through the first element of the pair alone.
PromptPair TemplateForge::classify_folder(std::string_view language, std::string_view folder_name,
                                          std::string_view folder_summary,
                                          std::string_view custom_prompt) {
  const bool is_chinese = IsChinese(language);
  const std::string_view requirement = utf8::strip_python_space(custom_prompt);
  std::string requirement_section;
  if (!requirement.empty()) {
    requirement_section =
        Concat({is_chinese ? "\n\n用户自定义要求：" : "\n\nUser custom requirements: ", requirement});
  }
  std::string summary_section;
  // The summary is tested and inserted untrimmed, so a single blank still produces the summary
  // line.
  if (!folder_summary.empty()) {
    summary_section = Concat(
        {is_chinese ? "\n文件夹内容摘要：" : "\nFolder contents summary: ", folder_summary});
  }

  if (is_chinese) {
    // An unused section is an empty string, which Concat adds without a trace. The layout holds
    // because each section brings its leading breaks with it: with neither section present, the
    // folder name is followed directly by "\n\n" and the JSON instruction.
    return {Concat({kCnFolderText, requirement_section, "\n\n请对以下文件夹进行分类：\n文件夹名称：",
                    folder_name, summary_section,
                    "\n\n返回JSON格式：{\"category\": \"分类名\", \"subcategory\": \"子分类名\", "
                    "\"confidence\": 0.95}\n只返回JSON，不要其他文字。"}),
            Concat({"请对文件夹 '", folder_name, "' 进行分类，并提供JSON格式的结果。"})};
  }
  return {Concat({kEnFolderText, requirement_section,
                  "\n\nPlease classify the following folder:\nFolder name: ", folder_name,
                  summary_section,
                  "\n\nReturn JSON format: {\"category\": \"name\", \"subcategory\": "
                  "\"subcategory\", \"confidence\": 0.95}\nOnly return JSON, no other text."}),
          Concat({"Please classify the folder '", folder_name,
                  "' and provide results in JSON format."})};
}

// Asks for one name out of existing_categories. The system prompt gives the task and says which
// facts to weigh; the user prompt holds the facts, the list and, in front of both, the user's
// rule.
PromptPair TemplateForge::match_existing(std::string_view language, std::string_view content,
                                         std::span<const std::string> existing_categories,
                                         std::string_view custom_prompt, std::string_view filename,
                                         const ReferenceItems& reference_items) {
  const bool is_chinese = IsChinese(language);
  // An unset switch differs from false here: content is on and filename off unless the caller says
  // otherwise, so a default ReferenceItems shows content only.
  const bool show_content = reference_items.content.value_or(true);
  const bool show_filename = reference_items.filename.value_or(false);

  std::string system_prompt(is_chinese ? kCnMatchSystem : kEnMatchSystem);
  // The note follows the switches alone, not whether the texts hold anything. With filename on,
  // content off and an empty filename, the filename-only note is still added although the fallback
  // below shows the content.
  if (!show_content && show_filename) {
    system_prompt += is_chinese ? kCnFilenameOnlyNote : kEnFilenameOnlyNote;
  } else if (show_content && show_filename) {
    system_prompt += is_chinese ? kCnBothFactsNote : kEnBothFactsNote;
  }

  std::vector<std::string> items;
  // Content goes in before the filename, and an empty fact is skipped so that the join leaves no
  // blank line or bare label.
  if (show_content && !content.empty()) items.emplace_back(content);
  if (show_filename && !filename.empty()) {
    items.push_back(Concat({is_chinese ? "文件名" : "Filename", ": ", filename}));
  }
  // With nothing selected to show, fall back to whatever fact the caller gave.
  if (items.empty()) items.emplace_back(!content.empty() ? content : filename);

  // Categories are listed one per line as given, without numbering or quoting, so a name
  // containing a line break would read as two entries.
  std::string user_prompt =
      Concat({is_chinese ? "分析信息：\n" : "Analysis information:\n", JoinTexts(items, "\n"),
              is_chinese ? "\n\n可选的分类列表：\n" : "\n\nAvailable classification list:\n",
              JoinTexts(existing_categories, "\n")});
  // Not trimmed, in contrast to classify_folder: a rule of blanks still adds the requirements
  // heading.
  if (!custom_prompt.empty()) {
    user_prompt = Concat({is_chinese ? "请按照以下要求进行分类：\n"
                                     : "Please classify according to the following requirements:\n",
                          custom_prompt, "\n\n", user_prompt});
  }
  // Both strings are named locals, so without the moves the braces would copy them into the
  // result.
  return {std::move(system_prompt), std::move(user_prompt)};
}

}  // namespace template_forge
