// Rename prompts: the fixed templates for documents and images, and the user's own rule.
#include <string>
#include <vector>

#include "lib/engine/template_forge/prompt_text.h"
#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// Placed straight after the document text, which may end anywhere, so the leading "\n\n" is what
// separates the instructions from the content. The other closings and the task blocks rely on the
// same convention.
constexpr std::string_view kCnDocumentClosing =
    "\n\n"
    "请仔细阅读以上内容，提炼文档的核心主题和关键信息。生成一个精准概括文档内容的文件名，要求：\n"
    "- 包含文档涉及的具体主题、实体名称或关键词\n"
    "- 让人一看文件名就知道文档讲的是什么\n"
    "- 不要加日期、不要加泛泛的前缀";
constexpr std::string_view kEnDocumentClosing =
    "\n\nBased on the above content, extract the core theme and key information. Generate a "
    "filename that accurately summarizes what this document is about. Focus on specific "
    "subjects, entities, and topics mentioned in the content:";
constexpr std::string_view kCnImageClosing =
    "\n\n根据图片的具体内容，提炼核心主题，生成一个精准的描述性文件名：";
constexpr std::string_view kEnImageClosing =
    "\n\nBased on the specific content shown in this image, generate a descriptive filename "
    "that captures the core subject:";

// Ends with the heading's line break so that the user's rule starts on its own line. The matching
// execution block opens with "\n\n" to close the rule off; head, rule and block are joined with
// nothing else between them.
constexpr std::string_view kCnCustomRuleHead =
    "你是文件重命名助手。你唯一的任务是严格按照用户的命名规则生成新文件名。\n\n"
    "【用户的命名规则 - 绝对优先】\n";
// Goes after the rule in the system prompt. It limits the answer to a bare name without extension,
// and forbids echoing the original name or replying that no change is needed.
constexpr std::string_view kCnExecutionBlock =
    "\n\n"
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
    "只输出新文件名，不要任何其他文字。";
constexpr std::string_view kEnCustomRuleHead =
    "You are a file renaming assistant. Your ONLY task is to follow the user's naming rules "
    "exactly.\n\n"
    "【User's Naming Rules - ABSOLUTE PRIORITY】\n";
constexpr std::string_view kEnExecutionBlock =
    "\n\n"
    "【How to Execute】\n"
    "1. Read the original filename and document content carefully\n"
    "2. Extract all the information the user's rules require (dates, names, authors, "
    "classification numbers, titles, etc.)\n"
    "3. Combine them in the exact format the user specified\n"
    "4. If the user mentions specific fields (e.g. \"author\", \"title\", \"ISBN\"), find and "
    "extract them from the document content\n"
    "5. If a required field cannot be found, use a reasonable placeholder or skip it\n"
    "\n"
    "【Technical Rules】\n"
    "- Return only the filename (no extension like .pdf, no dots, no quotes)\n"
    "- No invalid characters: / \\ : * ? \" < > |\n"
    "- Filename length is unlimited; include all the information the user requires\n"
    "- Never return \"No change\" or the original filename\n"
    "\n"
    "Output ONLY the new filename, nothing else.";

// The user-prompt half of custom mode. It refers to the naming rule as given above, which works
// only while rename_custom also puts that rule into the system prompt.
constexpr std::string_view kCnTaskBlock =
    "\n\n"
    "你的任务：\n"
    "根据上述用户的自定义命名规则，生成新文件名，步骤如下：\n"
    "1. 从原始文件名中提取需要的部分（日期、前缀等）\n"
    "2. 从文档内容中提取信息（企业名称、项目名称等）\n"
    "3. 按照用户指定的格式组合它们\n"
    "\n"
    "只返回新文件名（不要扩展名、不要解释）。";
constexpr std::string_view kEnTaskBlock =
    "\n\n"
    "YOUR TASK:\n"
    "Generate the new filename from the user's custom naming rules above, in three steps:\n"
    "1. Extract the required parts from the ORIGINAL FILENAME (dates, prefixes, etc.)\n"
    "2. Extract information from the DOCUMENT CONTENT (company names, project names, etc.)\n"
    "3. Combine them according to the user's specified format\n"
    "\n"
    "Return ONLY the new filename (no extension, no explanation).";

// "\n\n[File metadata: Created: ..., Modified: ...]" from the entries that hold a value.
void AppendMetadataBlock(std::string& user_prompt, bool is_chinese, const FileMetadata& metadata,
                         bool show_size) {
  // Gathers finished "label: value" entries first, so separators are placed only between entries
  // that exist and an empty value leaves no stray comma. With only a modified date, the block
  // reads "[File metadata: Modified: 2024-02-01]".
  std::vector<std::string> entries;
  // Captures entries by reference, because the calls below have to fill this function's own list.
  const auto collect = [&entries](std::string_view label, std::string_view value) {
    if (!value.empty()) entries.push_back(Concat({label, ": ", value}));
  };
  collect(is_chinese ? "创建日期" : "Created", metadata.created_date);
  collect(is_chinese ? "修改日期" : "Modified", metadata.modified_date);
  // The size is dropped before the emptiness test below. Metadata holding nothing but a size
  // therefore gives no block at all when show_size is false.
  if (show_size) collect(is_chinese ? "文件大小" : "Size", metadata.file_size);
  // Returning before the opening bracket is written leaves the prompt untouched when there is
  // nothing to report.
  if (entries.empty()) return;
  user_prompt += is_chinese ? "\n\n[文件元数据: " : "\n\n[File metadata: ";
  user_prompt += JoinTexts(entries, ", ");
  user_prompt += "]";
}

}  // namespace

// Chooses the mode by whether a rule was given and hands the finished pair through. The language
// is reduced to one flag here, so both builders know only Chinese or not Chinese.
PromptPair TemplateForge::rename(std::string_view language, std::string_view content,
                                 std::string_view filename, std::string_view file_extension,
                                 std::string_view custom_prompt, const FileMetadata& metadata,
                                 bool is_image) {
  const bool is_chinese = IsChinese(language);
  // The rule is not trimmed: a rule of blanks still selects custom mode.
  if (!custom_prompt.empty()) {
    // is_image is not passed on: with a rule, a picture gets the same document wording as a text
    // file, and its recognised content goes under the document heading.
    return rename_custom(is_chinese, content, filename, file_extension, custom_prompt, metadata);
  }
  return rename_default(is_chinese, content, filename, file_extension, metadata, is_image);
}

// Pairs a fixed system template with a user prompt holding the filename, the content and closing
// instructions. The extension parameter is unnamed because it isn't used; it doesn't reach either
// prompt.
PromptPair TemplateForge::rename_default(bool is_chinese, std::string_view content,
                                         std::string_view filename,
                                         std::string_view /*file_extension*/,
                                         const FileMetadata& metadata, bool is_image) {
  // Language and image flag pick one of four templates, and the branches below must test the same
  // two flags so that both prompts describe the same kind of file.
  std::string system_prompt(is_chinese ? (is_image ? kCnRenameImage : kCnRenameDoc)
                                       : (is_image ? kEnRenameImage : kEnRenameDoc));
  std::string user_prompt;
  if (is_chinese && is_image) {
    // The image variants put the content on the label's own line, while the document variants
    // start it on a new line after a blank one. The Chinese filename label differs as well, 原文件名
    // here and 原始文件名 for documents, and the tests compare these texts exactly.
    user_prompt = Concat({"原文件名：", filename, "\n图片识别内容：", content, kCnImageClosing});
  } else if (is_chinese) {
    user_prompt = Concat({"原始文件名：", filename, "\n\n文档内容：\n", content, kCnDocumentClosing});
  } else if (is_image) {
    user_prompt = Concat({"Original filename: ", filename, "\nImage content: ", content, kEnImageClosing});
  } else {
    user_prompt = Concat(
        {"Original filename: ", filename, "\n\nDocument content:\n", content, kEnDocumentClosing});
  }
  // Appended after the closing instructions, so the metadata is the last thing in the prompt.
  // Adding it earlier would put it between the content and the instructions that refer to the
  // content above.
  AppendMetadataBlock(user_prompt, is_chinese, metadata, /*show_size=*/true);
  return {std::move(system_prompt), std::move(user_prompt)};
}

// Builds both prompts around the user's rule. The rule goes into the system prompt, the filename
// and content into the user prompt, and neither the extension nor the image templates play a part.
PromptPair TemplateForge::rename_custom(bool is_chinese, std::string_view content,
                                        std::string_view filename,
                                        std::string_view /*file_extension*/,
                                        std::string_view custom_prompt,
                                        const FileMetadata& metadata) {
  // The rule is inserted exactly as received, blanks and line breaks included. For "日期_公司名" the
  // text runs: heading, line break, 日期_公司名, blank line, execution steps.
  std::string system_prompt =
      is_chinese ? Concat({kCnCustomRuleHead, custom_prompt, kCnExecutionBlock})
                 : Concat({kEnCustomRuleHead, custom_prompt, kEnExecutionBlock});
  // An empty filename or content still keeps its heading, because the pieces are joined without
  // testing them.
  std::string user_prompt =
      is_chinese
          ? Concat({"原始文件名（请仔细分析）：\n", filename, "\n\n文档内容：\n", content, kCnTaskBlock})
          : Concat({"ORIGINAL FILENAME (analyze carefully):\n", filename, "\n\nDOCUMENT CONTENT:\n",
                    content, kEnTaskBlock});
  // Leaves the size out, so a custom-mode prompt lists at most the two dates.
  AppendMetadataBlock(user_prompt, is_chinese, metadata, /*show_size=*/false);
  return {std::move(system_prompt), std::move(user_prompt)};
}

}  // namespace template_forge
