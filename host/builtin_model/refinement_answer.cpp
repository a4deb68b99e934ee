// Turning a user's rough classification rule into a precise instruction, with the
// dimension detected from the rule's words.
#include <nlohmann/json.hpp>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/content_language.h"
#include "host/builtin_model/rule_reading.h"
#include "host/builtin_model/text_tools.h"

namespace builtin_model {
namespace {

// The reader of this answer cuts the object at its first closing brace, so the echoed rule
// must carry none.
std::string without_braces(std::string text) {
  // Full-width parentheses take the place of the braces, so "{a}" becomes "（a）" and still reads as
  // bracketed.
  text = replace_all(std::move(text), "{", "（");
  return replace_all(std::move(text), "}", "）");
}

// Builds the sentence from two separate choices: the unit of the date and where the date comes
// from. The unit serves both as the sorting key and as the form of the category name, so the two
// cannot differ.
std::string time_instruction(std::string_view rule, bool english) {
  const DateGranularity granularity = date_granularity_of_rule(rule);
  const bool file_time = rule_names_file_time(rule);
  const std::string lowered = ascii_lower(rule);
  // "creat" matches create, created and creation alike. The result matters only when the rule
  // names a file time; otherwise the source is a date in the text, with the modification time as
  // the fallback.
  const bool created = lowered.find("创建") != std::string::npos || lowered.find("creat") != std::string::npos;
  if (english) {
    // A granularity that is neither day nor month is written as a year.
    const std::string unit = granularity == DateGranularity::kDay ? "day (YYYY-MM-DD)"
                             : granularity == DateGranularity::kMonth ? "year and month (YYYY-MM)"
                                                                      : "year (YYYY)";
    const std::string source = file_time ? (created ? "the file's creation time" : "the file's modification time")
                                         : "the first date written in the file content, else the file's modification time";
    return "Classify files by " + unit + ", using " + source + ". Each category name is the " + unit +
           " value; files without any date go to Undated.";
  }
  const std::string unit = granularity == DateGranularity::kDay ? "日期（YYYY年MM月DD日）"
                           : granularity == DateGranularity::kMonth ? "年月（YYYY年MM月）"
                                                                    : "年份（YYYY年）";
  const std::string source = file_time ? (created ? "文件的创建时间" : "文件的修改时间")
                                       : "文件内容中出现的第一个日期，找不到时使用文件的修改时间";
  return "按" + unit + "分类，依据" + source + "。分类名称即为对应的" + unit + "，没有任何日期的文件归入日期不明。";
}

// The text is fixed for each language: nothing of the user's own wording enters it, so
// answer_refinement passes only the language.
std::string type_instruction(bool english) {
  if (english)
    return "Classify files by file extension: .pdf → PDF, .doc/.docx → Word, .html → HTML, .xls/.xlsx → Excel, "
           ".ppt/.pptx → PowerPoint, .jpg/.png and other image formats → Images, .mp4/.mov → Videos, "
           ".mp3/.wav → Audio. Each extension belongs to exactly one file-type category; do not look at the content.";
  return "按文件扩展名分类：.pdf 归为PDF文档，.doc/.docx 归为Word文档，.html 归为HTML网页，.xls/.xlsx 归为Excel表格，"
         ".ppt/.pptx 归为PPT演示文稿，.jpg/.png 等图片格式归为图片，.mp4/.mov 归为视频，.mp3/.wav 归为音频。"
         "每种扩展名只属于一个文件类型分类，不要分析文件内容。";
}

// Handles a rule that has words but is neither about type nor time and lists no categories. The
// detected dimension chooses the phrase; when it is none of the five named here, a rule about
// language is tested next, and the main topic is the last resort. The rule itself is quoted, so
// details that the phrase does not cover still reach whoever follows the instruction.
std::string named_instruction(std::string_view dimension, std::string_view rule, bool english) {
  const std::string quoted = without_braces(trim(rule));
  if (english) {
    std::string what = dimension == "address"        ? "the place (city or region) named in the file"
                       : dimension == "organization" ? "the organisation (company or institution) named in the file"
                       : dimension == "author"       ? "the author named in the file"
                       : dimension == "project"      ? "the project the file belongs to"
                       : dimension == "size"         ? "file size (small, medium, large)"
                       : rule_sorts_by_language(rule) ? "the language the file content is written in"
                                                     : "the main topic of the file content";
    return "Classify every file by " + what + ", following the user's rule exactly (\"" + quoted +
           "\"). Read the file content to find it and use that value as the category name; never use vague "
           "categories such as Other.";
  }
  std::string what = dimension == "address"        ? "文件中提到的地点（城市或地区）"
                     : dimension == "organization" ? "文件中提到的机构（公司或单位）"
                     : dimension == "author"       ? "文件的作者"
                     : dimension == "project"      ? "文件所属的项目"
                     : dimension == "size"         ? "文件大小（小、中、大）"
                     : rule_sorts_by_language(rule) ? "文件内容所用的语言"
                                                   : "文件内容的主题";
  return "严格按照用户规则“" + quoted + "”分类，依据" + what + "确定类别，从文件内容中找到相应信息，并以其作为分类名称；禁止使用“其他”“未分类”等笼统分类。";
}

std::string listed_instruction(const std::vector<std::string>& listed, bool english) {
  std::string joined;
  // The separator goes before every name but the first: "Bills" and "Tax" give "Bills, Tax" in
  // English and "Bills、Tax" in Chinese. answer_refinement calls this only with a list that is not
  // empty.
  for (const std::string& name : listed) joined += (joined.empty() ? "" : (english ? ", " : "、")) + without_braces(name);
  if (english)
    return "Assign every file to exactly one of the categories the user listed, judged by its content and name. "
           "Allowed categories: " + joined;
  return "根据文件内容和文件名，把每个文件放入用户列出的类别之一，每个文件只属于一个类别。可选类别：" + joined;
}

}  // namespace

// Picks one instruction for the rule, then states the dimension and whether the file's text must
// be read. Both are worked out from the rule itself, not from the instruction, so the dimension is
// reported as detected even when the listed categories supplied the wording.
std::string answer_refinement(const PromptFacts& facts) {
  const bool english = facts.language == Language::kEnglish;
  const std::string dimension = dimension_of_rule(facts.rule);
  const std::vector<std::string> listed = categories_named_in_rule(facts.rule);
  std::string refined;
  // The order sets the priority: a blank rule gets the general instruction, and type and time come
  // before a list of names. A rule detected as "time" that also names categories therefore gets
  // the date instruction.
  if (trim(facts.rule).empty())
    refined = english ? "Classify files into broad standard categories by their main purpose and content."
                      : "按文件的主要用途和内容，将文件归入宽泛的标准分类。";
  else if (dimension == "type") refined = type_instruction(english);
  else if (dimension == "time") refined = time_instruction(facts.rule, english);
  else if (!listed.empty()) refined = listed_instruction(listed, english);
  else refined = named_instruction(dimension, facts.rule, english);

  // Starts from true, so a dimension with no case below asks for the content.
  bool needs_content = true;
  if (dimension == "type" || dimension == "size") needs_content = false;
  // Uses the same test as time_instruction, so the flag and the wording agree: a rule on creation
  // time needs no text, while one on dates written in the file does.
  if (dimension == "time" && rule_names_file_time(facts.rule)) needs_content = false;

  // Braces are replaced once more over the whole instruction, so the value holds none whichever
  // branch wrote it.
  return json_answer({{"refined_prompt", without_braces(refined)},
                      {"classification_dimension", dimension},
                      {"needs_content", needs_content}});
}

}  // namespace builtin_model
