// File classification prompts: default, refined custom and simple custom modes.
#include <string>
#include <vector>

#include "lib/engine/template_forge/prompt_text.h"
#include "lib/engine/template_forge/template_forge.h"
#include "lib/common/utf8_text.h"

namespace template_forge {
namespace {

// How much of the content the time dimension shows (for date extraction only).
constexpr std::size_t kDateExtractionCodePoints = 1500;

// Ends just after the section heading's line break, so the rule appended next starts on its own
// line.
constexpr std::string_view kCnRefinedRuleHead =
    "你是文件分类助手。严格按照下面的分类规则执行，不允许偏离。\n\n【分类规则】\n";
// Starts with a blank line to close the rule, whose text has no line break added after it. It ends
// without one, so whatever is appended next must bring its own.
constexpr std::string_view kCnIronRules =
    "\n\n【铁律】\n"
    "- 100% 按上述规则分类，禁止自行创造其他分类维度\n"
    "- 禁止使用\"未分类\"、\"其他\"等无意义分类\n"
    "- 从文件内容/元数据中提取信息来做分类决策\n"
    "- 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息";
constexpr std::string_view kEnRefinedRuleHead =
    "You are a file classification assistant. Strictly follow the rules below.\n\n"
    "【Classification Rules】\n";
constexpr std::string_view kEnIronRules =
    "\n\n【Iron Rules】\n"
    "- Follow the above rules 100%; do NOT create other classification dimensions\n"
    "- Never use \"Unclassified\", \"Other\", or any vague categories\n"
    "- Extract relevant info from file content/metadata to make classification decisions\n"
    "- If the user wants classification by address/date/type, find that info in the content";
// A single leading line break makes these two lines continue the bullet list of the iron rules.
// They are added only for the dimension "type", where classify_custom also withholds the content.
constexpr std::string_view kCnTypeDimensionRules =
    "\n- 只看文件扩展名，不要分析文件内容\n- 相同类型的文件必须归入同一个分类";
constexpr std::string_view kEnTypeDimensionRules =
    "\n- Only look at file extension; do NOT analyze file content\n"
    "- Same type files MUST go into the same category";

// Head and requirements enclose the user's own wording when there is no refinement; the refined
// mode uses the iron rules instead.
constexpr std::string_view kCnRawRuleHead =
    "你是文件分类助手。严格按照用户规则分类。\n\n【用户的分类规则 - 绝对优先】\n";
constexpr std::string_view kCnRawRuleRequirements =
    "\n\n要求：\n"
    "1. 100%按照用户规则执行，不要使用自己的预设分类\n"
    "2. 禁止使用\"未分类\"、\"其他\"等无意义分类\n"
    "3. 从文件内容/元数据中提取信息来做分类决策\n"
    "4. 如果用户要求按地址/日期/类型等分类，就从内容中找到相应信息";
constexpr std::string_view kEnRawRuleHead =
    "You are a file classification assistant. Follow the user's rules exactly.\n\n"
    "【User's Classification Rules - ABSOLUTE PRIORITY】\n";
constexpr std::string_view kEnRawRuleRequirements =
    "\n\nRules:\n"
    "1. Follow the user's rules 100%; do not use your own categories\n"
    "2. Never use \"Unclassified\", \"Other\", or any vague categories\n"
    "3. Extract relevant info from file content/metadata to make classification decisions\n"
    "4. If user wants classification by address/date/type, find that info in the content";

// Section headers that introduce the categories created so far.
constexpr std::string_view kCnExistingHeader = "\n\n已有分类（优先复用）：\n";
constexpr std::string_view kEnExistingHeader = "\n\nExisting categories (reuse when applicable):\n";
// The bracketed headers match the 【】 headings of the two custom modes, while the plain ones above
// belong to the default mode.
constexpr std::string_view kCnBracketedExistingHeader = "\n\n【已有分类（优先复用）】\n";
constexpr std::string_view kEnBracketedExistingHeader =
    "\n\n【Existing categories (reuse if applicable)】\n";

// Extends the prompt in place with the header and the names joined by ", ". With no categories it
// changes nothing, so a header never stands without a list. Callers run it before adding the JSON
// format, which keeps the answer format at the end of the prompt.
void AppendExistingCategories(std::string& system_prompt, std::string_view header,
                              std::span<const std::string> existing_categories) {
  if (existing_categories.empty()) return;
  system_prompt += header;
  system_prompt += JoinTexts(existing_categories, ", ");
}

std::string_view JsonFormat(bool is_chinese) {
  return is_chinese ? kCnJsonFormat : kEnJsonFormat;
}

// Items of the default and simple custom modes: "【label】value", the content on its own line.
// An empty file type is left out.
std::vector<std::string> BracketedItems(bool is_chinese, std::string_view content,
                                        std::string_view filename, std::string_view file_type) {
  // The order is fixed: content, file name, file type. Content goes in whole, since this helper
  // does no shortening.
  std::vector<std::string> items;
  if (!content.empty()) {
    items.push_back(Concat({"【", is_chinese ? "文件内容" : "File content", "】\n", content}));
  }
  if (!filename.empty()) {
    items.push_back(Concat({"【", is_chinese ? "文件名" : "Filename", "】", filename}));
  }
  if (!file_type.empty()) {
    items.push_back(Concat({"【", is_chinese ? "文件类型" : "File type", "】", file_type}));
  }
  // Without this, three empty inputs would leave the user message with only its introduction. The
  // word is the same in both languages and carries no label.
  if (items.empty()) items.emplace_back("unknown");
  return items;
}

}  // namespace

// Picks one of three modes and passes the inputs on. A rule with a refinement goes to
// classify_custom, a rule alone to classify_simple_custom, and everything else to
// classify_default. A refinement without a rule is therefore ignored. Only emptiness is tested, so
// a rule of two blanks still counts as a rule.
PromptPair TemplateForge::classify(std::string_view language, std::string_view content,
                                   std::string_view filename, std::string_view file_type,
                                   std::string_view custom_prompt,
                                   const std::optional<RefinementInfo>& refined_info,
                                   std::span<const std::string> existing_categories) {
  const bool is_chinese = IsChinese(language);
  // This test must come before the next one, which is also true for a rule with a refinement and
  // would send it to the simple mode.
  if (!custom_prompt.empty() && refined_info.has_value()) {
    return classify_custom(is_chinese, content, filename, file_type, custom_prompt, *refined_info,
                           existing_categories);
  }
  if (!custom_prompt.empty()) {
    return classify_simple_custom(is_chinese, content, filename, file_type, custom_prompt,
                                  existing_categories);
  }
  return classify_default(is_chinese, content, filename, file_type, existing_categories);
}

PromptPair TemplateForge::classify_default(bool is_chinese, std::string_view content,
                                           std::string_view filename, std::string_view file_type,
                                           std::span<const std::string> existing_categories) {
  // Both branches are turned into views so that the conditional has one type; the text is copied
  // into `system_prompt` within the same expression.
  std::string system_prompt(is_chinese ? std::string_view(CnClassifyBase()) : kEnClassifyBase);
  AppendExistingCategories(system_prompt, is_chinese ? kCnExistingHeader : kEnExistingHeader,
                           existing_categories);
  system_prompt += JsonFormat(is_chinese);

  const std::vector<std::string> items =
      BracketedItems(is_chinese, content, filename, file_type);
  std::string user_prompt(is_chinese ? "请分析以下信息并分类：\n\n"
                                     : "Please analyze the following information and classify it:\n\n");
  user_prompt += JoinTexts(items, "\n\n");
  // Inside the braces the two locals would be copied without std::move, because a braced return
  // does not move them by itself.
  return {std::move(system_prompt), std::move(user_prompt)};
}

// Works from the refinement where it has values and falls back field by field: the raw rule
// replaces a missing refined one, and "content" a missing dimension. The dimension then steers
// both messages, adding rules to the system prompt and deciding how much content the user message
// shows.
PromptPair TemplateForge::classify_custom(bool is_chinese, std::string_view content,
                                          std::string_view filename, std::string_view file_type,
                                          std::string_view custom_prompt,
                                          const RefinementInfo& refined_info,
                                          std::span<const std::string> existing_categories) {
  // Presence decides, not content: a refined prompt that is present but empty is used as it is and
  // leaves the rule section blank. Only a missing one brings back `custom_prompt`.
  const std::string_view rule = refined_info.refined_prompt.has_value()
                                    ? std::string_view(*refined_info.refined_prompt)
                                    : custom_prompt;
  const std::string_view dimension = refined_info.classification_dimension.has_value()
                                         ? std::string_view(*refined_info.classification_dimension)
                                         : std::string_view("content");

  std::string system_prompt =
      is_chinese ? Concat({kCnRefinedRuleHead, rule, kCnIronRules})
                 : Concat({kEnRefinedRuleHead, rule, kEnIronRules});
  // The comparison is exact, so "Type" adds no lines here and also shows the content further down.
  if (dimension == "type") {
    system_prompt += is_chinese ? kCnTypeDimensionRules : kEnTypeDimensionRules;
  }
  AppendExistingCategories(system_prompt,
                           is_chinese ? kCnBracketedExistingHeader : kEnBracketedExistingHeader,
                           existing_categories);
  system_prompt += JsonFormat(is_chinese);

  // "label: value" items with the ASCII colon in both languages; the name line is always shown.
  std::vector<std::string> items;
  // Added even for an empty name, so the list always has at least one item and needs no "unknown"
  // entry as in BracketedItems.
  items.push_back(Concat({is_chinese ? "文件名" : "Filename", ": ", filename}));
  if (!file_type.empty()) {
    items.push_back(Concat({is_chinese ? "扩展名" : "Extension", ": ", file_type}));
  }
  // For dates the beginning of the content is enough. The limit counts code points, not bytes:
  // 1500 Chinese characters of three bytes each make 4500 bytes, and none is cut in half. Empty
  // content adds no item.
  if (dimension == "time") {
    if (!content.empty()) {
      items.push_back(Concat({is_chinese ? "文件内容（用于提取日期）" : "File content (for date extraction)",
                              ":\n", utf8::first_code_points(content, kDateExtractionCodePoints)}));
    }
  } else if (dimension != "type" && !content.empty()) {
    // Reached for "content", "address" and any other dimension, which get the content in full. For
    // "type" the content is left out even if the caller supplied it, in line with the added rule
    // to look only at the extension.
    items.push_back(Concat({is_chinese ? "文件内容" : "File content", ":\n", content}));
  }
  std::string user_prompt(is_chinese ? "对以下文件分类：\n\n" : "Classify this file:\n\n");
  // Items are separated by one line break here, while the other two modes put a blank line between
  // them.
  user_prompt += JoinTexts(items, "\n");
  return {std::move(system_prompt), std::move(user_prompt)};
}

// Wraps the user's wording unchanged between head and requirements. The file type parameter has no
// name because the body does not use it; an empty one is handed to BracketedItems instead. A call
// with nothing but a file type therefore shows "unknown".
PromptPair TemplateForge::classify_simple_custom(bool is_chinese, std::string_view content,
                                                 std::string_view filename,
                                                 std::string_view /*file_type*/,
                                                 std::string_view custom_prompt,
                                                 std::span<const std::string> existing_categories) {
  std::string system_prompt =
      is_chinese ? Concat({kCnRawRuleHead, custom_prompt, kCnRawRuleRequirements})
                 : Concat({kEnRawRuleHead, custom_prompt, kEnRawRuleRequirements});
  // Placed between the requirements and the JSON format, as in the refined mode, and with the same
  // bracketed headers.
  AppendExistingCategories(system_prompt,
                           is_chinese ? kCnBracketedExistingHeader : kEnBracketedExistingHeader,
                           existing_categories);
  system_prompt += JsonFormat(is_chinese);

  // This mode never shows the file type.
  const std::vector<std::string> items = BracketedItems(is_chinese, content, filename, {});
  std::string user_prompt(is_chinese ? "请分析以下信息并分类：\n\n" : "Please analyze and classify:\n\n");
  user_prompt += JoinTexts(items, "\n\n");
  return {std::move(system_prompt), std::move(user_prompt)};
}

}  // namespace template_forge
