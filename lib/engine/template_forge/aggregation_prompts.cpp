// Rule refinement and category aggregation prompts.
#include <string>

#include "lib/engine/template_forge/prompt_text.h"
#include "lib/engine/template_forge/template_forge.h"

namespace template_forge {
namespace {

// System message for refining a rule; the user's rule itself travels in the user message. The
// dimension words must keep their spelling: classify_custom compares a refinement's dimension with
// "type" and "time" exactly, and another spelling would get the handling of an ordinary dimension.
// The same goes for the JSON keys, which tell the model how to name its answer.
constexpr std::string_view kCnRefinementText =
    "你是一名提示词编写专家。一位AI文件分类工具的用户输入了一条分类规则，这条规则可能比较粗略。\n"
    "你的任务是：\n"
    "1. 充分理解用户希望如何对文件进行分类\n"
    "2. 将这条规则扩展为一条清晰、无歧义、可以被另一个AI精确执行的分类指令\n"
    "3. 确定分类维度（type=按文件类型/扩展名, time=按时间/日期, address=按地址, content=按内容主题, "
    "size=按大小, organization=按组织机构, author=按作者, project=按项目, custom=其他自定义规则）\n"
    "4. 判断是否需要读取文件内容（按文件类型分类时不需要，按主题分类时需要）\n"
    "\n"
    "返回JSON格式：\n"
    "{\"refined_prompt\": \"完善后的分类指令\", \"classification_dimension\": \"维度\", "
    "\"needs_content\": true或false}\n"
    "\n"
    "重要：\n"
    "- 如果用户说\"按文件类型分类\"，完善后的指令必须写明按文件扩展名分类，例如：.pdf归为PDF，"
    ".doc/.docx归为Word文档，.html归为HTML，.xls/.xlsx归为Excel表格，.jpg/.png等归为图片，"
    "并且每种扩展名只能属于一个文件类型分类\n"
    "- 如果用户说\"按时间分类\"，完善后的指令必须写明是按年、按月还是按年月分类，"
    "以及使用的是修改时间还是创建时间\n"
    "- 如果用户希望按图片内容分类（如风景、人物、动物等），分类维度为content，needs_content必须为true\n"
    "- 只要分类依据涉及文件的实际内容、主题或含义，needs_content就必须为true；"
    "只有按文件名、扩展名、时间、大小等元数据分类时，needs_content才可以为false\n"
    "- 完善后的指令必须足够具体，不给AI留下任何歧义\n"
    "- 只返回JSON，不要其他文字";

// Uses the same JSON keys and dimension words as the Chinese text, so an answer has the same shape
// in either language. It is not a line-by-line translation: the Chinese notes on picture content
// and on one category per extension have no counterpart here.
constexpr std::string_view kEnRefinementText =
    "You are an expert in writing prompts. A user of an AI file classification tool has entered "
    "a classification rule that may be vague.\n"
    "Your task:\n"
    "1. Fully understand how the user wants the files classified\n"
    "2. Expand the rule into a clear, unambiguous classification directive that another AI can "
    "execute precisely\n"
    "3. Determine the classification dimension (type=by file type/extension, time=by date/time, "
    "address=by location, content=by content topic, size=by file size, organization=by "
    "institution, author=by author, project=by project, custom=other)\n"
    "4. Determine whether the file content needs to be read (not for classifying by file type, "
    "yes for classifying by topic)\n"
    "\n"
    "Return JSON format:\n"
    "{\"refined_prompt\": \"refined directive\", \"classification_dimension\": \"dimension\", "
    "\"needs_content\": true/false}\n"
    "\n"
    "Important:\n"
    "- If the user says \"classify by file type\", the refined directive should specify "
    "classification by file extension, e.g. .pdf → PDF, .doc/.docx → Word, .html → HTML, "
    ".xls/.xlsx → Excel, .jpg/.png → Images, etc.\n"
    "- If the user says \"classify by time\", specify whether by year, month or year-month, and "
    "whether the modification time or the creation time is used\n"
    "- If the classification depends on the actual file content, topic or meaning, needs_content "
    "must be true\n"
    "- Only return JSON, nothing else";

// Ends with "不超过 " so that the maximum count follows directly.
constexpr std::string_view kCnAggregationHead =
    "你是文件分类聚合专家。你的任务是将过多的细分类别合并为更概括的主要类别。\n"
    "\n"
    "聚合原则：\n"
    "1. 将语义相似或相关的类别聚合到同一个主类别下\n"
    "2. 为每个聚合后的主类别起一个概括性的名称\n"
    "3. 类别名称要简洁明了，能够概括其下所有子类别的特征\n"
    "4. 聚合后的类别总数应不超过 ";
// Begins with the space and measure word that complete rule 4 after the number, and ends with a
// colon so that the list of standard categories follows directly.
constexpr std::string_view kCnAggregationMiddle =
    " 个\n5. 如果某个类别已经足够概括且独立，可以保持不变\n6. 优先使用标准分类名称：";
// The opening blank line ends the standard category list. The sample plan maps each broad name to
// the original names it absorbs, not the other way round.
constexpr std::string_view kCnAggregationAnswer =
    "\n\n"
    "返回JSON格式：\n"
    "{\"aggregation_plan\": {\"概括类别名1\": [\"原类别1\", \"原类别2\"], \"概括类别名2\": "
    "[\"原类别3\", \"原类别4\"]}}\n"
    "\n"
    "只返回JSON，不要其他解释。";

// Ends with "should not exceed " so that the maximum count follows directly.
constexpr std::string_view kEnAggregationHead =
    "You are a file classification aggregation expert. Your task is to merge too many "
    "fine-grained categories into broader main categories.\n"
    "\n"
    "Aggregation principles:\n"
    "1. Aggregate semantically similar or related categories under the same main category\n"
    "2. Give each aggregated main category a comprehensive name, in English only\n"
    "3. Keep category names concise and clear, summarizing all of their subcategories\n"
    "4. The total number of categories after aggregation should not exceed ";
// Opens with a line break because the number before it ends rule 4. Unlike the Chinese prompt,
// this one inserts no standard category list, so a single tail is enough; rule 6 asks for English
// names instead.
constexpr std::string_view kEnAggregationTail =
    "\n"
    "5. If a category is already broad and independent enough, keep it as is\n"
    "6. Even if original categories are in Chinese, use English names in the output\n"
    "\n"
    "Return JSON format:\n"
    "{\"aggregation_plan\": {\"BroadCategory1\": [\"OriginalCat1\", \"OriginalCat2\"], "
    "\"BroadCategory2\": [\"OriginalCat3\", \"OriginalCat4\"]}}\n"
    "\n"
    "Only return JSON with English category names, no other explanations.";

}  // namespace

// Returns the system message first and the user message second. The rule is added after its label
// exactly as given, without trimming or checks, so an empty rule leaves the bare label "User's
// classification rule: ".
PromptPair TemplateForge::refine_user_prompt(std::string_view custom_prompt,
                                             std::string_view language) {
  if (IsChinese(language)) {
    return {std::string(kCnRefinementText), Concat({"用户的分类规则：", custom_prompt})};
  }
  return {std::string(kEnRefinementText), Concat({"User's classification rule: ", custom_prompt})};
}

// Names are joined in the given order and duplicates are kept, so {"合同", "发票", "合同"} is announced
// as 3 categories. `max_count` is printed as it comes, zero or negative included, and is not
// compared with the number of categories. An empty list still gives a full prompt, with a count of
// 0 and nothing after the last line break.
PromptPair TemplateForge::aggregate_categories(std::span<const std::string> categories,
                                               std::string_view language, long long max_count) {
  const std::string categories_text = JoinTexts(categories, ", ");
  const std::string max_text = std::to_string(max_count);
  const std::string count_text = std::to_string(categories.size());
  if (IsChinese(language)) {
    // With a maximum of 8 the joint reads "不超过 " + "8" + " 个", and the same number is repeated in
    // the user message. The order is fixed by the pieces: the middle part must come right before
    // the standard categories, and the answer format closes the prompt.
    return {Concat({kCnAggregationHead, max_text, kCnAggregationMiddle, kCnStandardCategories,
                    kCnAggregationAnswer}),
            Concat({"当前分类列表（共", count_text, "个，需要聚合到不超过", max_text, "个）：\n",
                    categories_text})};
  }
  // With a maximum of 5, rule 4 ends in "should not exceed 5" and the tail starts rule 5 on the
  // next line. The category names themselves appear only in the user message, untranslated.
  return {Concat({kEnAggregationHead, max_text, kEnAggregationTail}),
          Concat({"Current category list (", count_text, " categories, aggregate to no more than ",
                  max_text, "):\n", categories_text})};
}

}  // namespace template_forge
