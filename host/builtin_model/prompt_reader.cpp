/*
 * Tells what a prompt asks for by looking for fixed phrases, then cuts the name, text, rule and
 * lists out from between them. read_prompt tests the shapes in a set order and the first that fits
 * wins; it hands the strings to one reader for that kind, which fills the shared PromptFacts. The
 * readers mostly take the last occurrence of a closing phrase, because user text placed before it
 * may hold the same words. A phrase that is not found leaves its field at the default, and
 * read_prompt puts the extension into one form at the end.
 */
#include "host/builtin_model/prompt_reader.h"

#include <cstdlib>

#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Text from position `from` up to the last `end` after it (to the end when there is none);
// "" when `from` is past the end.
std::string slice(std::string_view text, size_t from, std::string_view end) {
  // substr throws when the start is past the end; a start equal to the size passes and gives an
  // empty string.
  if (from > text.size()) return {};
  std::string_view rest = text.substr(from);
  // The last end phrase is the one that closes the block, so a rule that quotes the same heading
  // is not cut short at its own copy.
  const size_t stop = end.empty() ? std::string_view::npos : rest.rfind(end);
  return std::string(stop == std::string_view::npos ? rest : rest.substr(0, stop));
}

// The names of a ", "-joined list, trimmed, empty ones dropped.
std::vector<std::string> split_names(std::string_view joined) { return split_any(joined, {", "}); }

// Existing categories listed in a file classification system prompt.
std::vector<std::string> existing_categories(std::string_view system_prompt, bool english) {
  // The two spellings of the header are tried in turn and the first one found decides; with
  // neither, the list is empty.
  for (std::string_view header : english ? std::vector<std::string_view>{"\n\nExisting categories (reuse when applicable):\n",
                                                                         "\n\n【Existing categories (reuse if applicable)】\n"}
                                         : std::vector<std::string_view>{"\n\n已有分类（优先复用）：\n",
                                                                         "\n\n【已有分类（优先复用）】\n"}) {
    const size_t at = system_prompt.rfind(header);
    if (at == std::string_view::npos) continue;
    std::string_view rest = system_prompt.substr(at + header.size());
    // The names stand on one line, so whatever follows the line break is left out. With no line
    // break the rest of the prompt is the list.
    const size_t end = rest.find('\n');
    return split_names(rest.substr(0, end));
  }
  return {};
}

// "【label】value" items of the default and simple custom classification prompts.
void read_bracketed_items(std::string_view user, bool english, PromptFacts& facts) {
  // Reads from the end backwards: the type, then the name before it, then the text before that,
  // each step shortening head. For "【File content】\nabc\n\n【Filename】a.pdf\n\n【File type】.pdf" the
  // type is ".pdf", head then ends in "a.pdf", and what is left after the name is cut off gives
  // the content "abc".
  const std::string content_label = english ? "【File content】\n" : "【文件内容】\n";
  const std::string name_label = english ? "【Filename】" : "【文件名】";
  const std::string type_label = english ? "【File type】" : "【文件类型】";
  const size_t type_at = user.rfind("\n\n" + type_label);
  std::string_view head = user;
  if (type_at != std::string_view::npos) {
    // The 2 skips the line breaks searched for along with the label, which are not part of
    // type_label.
    facts.extension = trim(user.substr(type_at + 2 + type_label.size()));
    head = user.substr(0, type_at);
  }
  size_t name_at = head.rfind(name_label);
  // The label counts only at the very start or after a blank line, so one inside a line of the
  // file's text is not taken for the name. When the last label fails this test, no name is read
  // and head stays whole.
  if (name_at != std::string_view::npos && (name_at == 0 || head.substr(0, name_at).ends_with("\n\n") ||
                                            head.substr(0, name_at).ends_with("：\n\n") ||
                                            head.substr(0, name_at).ends_with(":\n\n"))) {
    facts.filename = trim(head.substr(name_at + name_label.size()));
    // Drops the blank line before the label as well. A label at position 0 has nothing before it,
    // so head becomes empty and no content is read.
    head = head.substr(0, name_at >= 2 ? name_at - 2 : 0);
  }
  // The first label opens the text; a later copy of it belongs to the text and stays in the
  // content.
  const size_t content_at = head.find(content_label);
  if (content_at != std::string_view::npos) facts.content = std::string(head.substr(content_at + content_label.size()));
}

// "label: value" lines of the refined custom classification prompt.
void read_refined_items(std::string_view user, bool english, PromptFacts& facts) {
  // Reads forwards, line by line: the name on the first line, an optional extension on the second,
  // then a content label that must come directly after them. Without the intro the whole user
  // prompt is read this way.
  const std::string_view intro = english ? "Classify this file:\n\n" : "对以下文件分类：\n\n";
  const size_t intro_at = user.find(intro);
  std::string_view body = intro_at == std::string_view::npos ? user : user.substr(intro_at + intro.size());
  const std::string name_label = english ? "Filename: " : "文件名: ";
  const std::string ext_label = english ? "Extension: " : "扩展名: ";
  const size_t line_end = body.find('\n');
  std::string_view first = body.substr(0, line_end);
  if (first.starts_with(name_label)) facts.filename = trim(first.substr(name_label.size()));
  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : body.substr(line_end + 1);
  if (rest.starts_with(ext_label)) {
    const size_t end = rest.find('\n');
    facts.extension = trim(rest.substr(ext_label.size(), end == std::string_view::npos ? std::string_view::npos
                                                                                         : end - ext_label.size()));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // Neither label is the beginning of the other, so the order in which they are tried does not
  // matter.
  for (std::string_view label : english ? std::vector<std::string_view>{"File content (for date extraction):\n", "File content:\n"}
                                        : std::vector<std::string_view>{"文件内容（用于提取日期）:\n", "文件内容:\n"}) {
    if (rest.starts_with(label)) {
      facts.content = std::string(rest.substr(label.size()));
      // The wording of the label marks sorting by date. This runs after read_file_classification
      // has looked for the extension phrase, so "time" replaces a "type" set there.
      if (contains(label, "date") || contains(label, "日期")) facts.dimension = "time";
      break;
    }
  }
}

// The system prompt's rule heading chooses the layout of the user prompt: the refined heading
// means "label: value" lines, the simple heading or none means bracketed items. With neither
// heading the rule stays empty, which stands for the default classification. The existing
// categories are looked for in all three cases.
void read_file_classification(std::string_view system, std::string_view user, bool english, PromptFacts& facts) {
  facts.kind = PromptKind::kClassifyFile;
  const std::string_view refined_head = english ? "【Classification Rules】\n" : "【分类规则】\n";
  const std::string_view simple_head =
      english ? "【User's Classification Rules - ABSOLUTE PRIORITY】\n" : "【用户的分类规则 - 绝对优先】\n";
  if (const size_t at = system.find(refined_head); at != std::string_view::npos) {
    // The rule runs up to the last closing heading, or to the end of the system prompt when that
    // heading is absent.
    facts.rule = trim(slice(system, at + refined_head.size(), english ? "\n\n【Iron Rules】" : "\n\n【铁律】"));
    if (contains(system, english ? "Only look at file extension" : "只看文件扩展名")) facts.dimension = "type";
    read_refined_items(user, english, facts);
  } else if (const size_t at = system.find(simple_head); at != std::string_view::npos) {
    facts.rule = trim(slice(system, at + simple_head.size(), english ? "\n\nRules:\n1. " : "\n\n要求：\n1. "));
    read_bracketed_items(user, english, facts);
  } else {
    read_bracketed_items(user, english, facts);
  }
  facts.categories = existing_categories(system, english);
}

void read_folder(std::string_view system, std::string_view user, bool english, PromptFacts& facts) {
  facts.kind = PromptKind::kClassifyFolder;
  const std::string_view requirement = english ? "\n\nUser custom requirements: " : "\n\n用户自定义要求：";
  const std::string_view folder_head =
      english ? "\n\nPlease classify the following folder:\nFolder name: " : "\n\n请对以下文件夹进行分类：\n文件夹名称：";
  const std::string_view summary_head = english ? "\nFolder contents summary: " : "\n文件夹内容摘要：";
  const std::string_view format_head = english ? "\n\nReturn JSON format: " : "\n\n返回JSON格式：";
  const size_t folder_at = system.rfind(folder_head);
  // The requirement counts only when it stands before the folder block, and the rule is the text
  // between the two. The same phrase inside a folder summary comes later and is ignored.
  if (const size_t at = system.find(requirement); at != std::string_view::npos && at < folder_at)
    facts.rule = trim(system.substr(at + requirement.size(), folder_at - at - requirement.size()));
  // The user prompt repeats the name between quotes and is the surer source.
  const std::string_view user_head = english ? "Please classify the folder '" : "请对文件夹 '";
  const std::string_view user_tail = english ? "' and provide results in JSON format." : "' 进行分类，并提供JSON格式的结果。";
  if (user.starts_with(user_head) && user.ends_with(user_tail))
    facts.filename = std::string(user.substr(user_head.size(), user.size() - user_head.size() - user_tail.size()));
  if (folder_at != std::string_view::npos) {
    std::string_view details = system.substr(folder_at + folder_head.size());
    // Cuts off the closing format section at its last occurrence, so a summary that holds the same
    // phrase is kept whole.
    const size_t format_at = details.rfind(format_head);
    if (format_at != std::string_view::npos) details = details.substr(0, format_at);
    // When the name is already known, it is matched together with the summary label. A name that
    // itself contains the label text is then not split in the middle, as the search for the first
    // label below would do.
    const std::string name_then_summary = std::string(facts.filename) + std::string(summary_head);
    if (!facts.filename.empty() && details.starts_with(name_then_summary)) {
      facts.content = std::string(details.substr(name_then_summary.size()));
    } else if (const size_t at = details.find(summary_head); at != std::string_view::npos) {
      if (facts.filename.empty()) facts.filename = std::string(details.substr(0, at));
      facts.content = std::string(details.substr(at + summary_head.size()));
    } else if (facts.filename.empty()) {
      facts.filename = std::string(details);
    }
  }
}

void read_match(std::string_view user, bool english, PromptFacts& facts) {
  facts.kind = PromptKind::kMatchExisting;
  const std::string_view rule_head =
      english ? "Please classify according to the following requirements:\n" : "请按照以下要求进行分类：\n";
  const std::string_view analysis_head = english ? "Analysis information:\n" : "分析信息：\n";
  const std::string_view list_head = english ? "\n\nAvailable classification list:\n" : "\n\n可选的分类列表：\n";
  // The list comes last in the prompt, so the last heading is the real one even when the analysis
  // text quotes it. Each line after it that is not blank becomes one candidate, in the order
  // given.
  const size_t list_at = user.rfind(list_head);
  std::string_view head = user.substr(0, list_at);
  if (list_at != std::string_view::npos) {
    for (std::string& line : split_lines(user.substr(list_at + list_head.size()))) {
      std::string name = trim(line);
      if (!name.empty()) facts.categories.push_back(std::move(name));
    }
  }
  size_t analysis_at = std::string_view::npos;
  if (head.starts_with(rule_head)) {
    // The rule ends where a blank line and the analysis label follow. Adding 2 to split steps over
    // the two line breaks, so analysis_at points at the label, as it does in the other branches.
    const size_t split = head.find(std::string("\n\n") + std::string(analysis_head));
    if (split != std::string_view::npos) {
      facts.rule = trim(head.substr(rule_head.size(), split - rule_head.size()));
      analysis_at = split + 2;
    }
  } else if (head.starts_with(analysis_head)) {
    analysis_at = 0;
  }
  // Reached when neither opening gave a position: the first analysis label anywhere in head is
  // used, and with none the content stays empty.
  if (analysis_at == std::string_view::npos) analysis_at = head.find(analysis_head);
  if (analysis_at != std::string_view::npos) facts.content = std::string(head.substr(analysis_at + analysis_head.size()));
  // A trailing "Filename: x" line names the file.
  const std::string name_label = english ? "Filename: " : "文件名: ";
  // The label must begin the last line of the content. "Totals\nFilename: q3.xlsx" gives the name
  // "q3.xlsx", while a label followed by further lines is taken as ordinary text. The line is not
  // removed from the content.
  const size_t name_at = facts.content.rfind(name_label);
  if (name_at != std::string::npos && (name_at == 0 || facts.content[name_at - 1] == '\n') &&
      facts.content.find('\n', name_at) == std::string::npos)
    facts.filename = trim(std::string_view(facts.content).substr(name_at + name_label.size()));
}

void read_aggregation(std::string_view user, bool english, PromptFacts& facts) {
  facts.kind = PromptKind::kAggregate;
  const std::string_view limit_head = english ? " categories, aggregate to no more than " : "个，需要聚合到不超过";
  // At most 12 bytes after the phrase are copied, which gives atoi a terminated string; it stops
  // at the first character that is not a digit. "no more than 5)" gives 5, and text without a
  // leading number gives 0. When the phrase is missing, max_count keeps its default.
  if (const size_t at = user.find(limit_head); at != std::string_view::npos)
    facts.max_count = std::atoi(std::string(user.substr(at + limit_head.size(), 12)).c_str());
  const size_t line_end = user.find('\n');
  // The names fill everything after the first line; a prompt of one line has none.
  if (line_end != std::string_view::npos) facts.categories = split_names(user.substr(line_end + 1));
}

std::string_view metadata_head(bool english) { return english ? "\n\n[File metadata: " : "\n\n[文件元数据: "; }

// Where the user prompt's closing "[File metadata: ...]" block starts, or npos.
size_t metadata_start(std::string_view user, bool english) {
  // The block must close the prompt. A user prompt that does not end in "]" has no metadata, even
  // if its text holds the same heading.
  return user.ends_with("]") ? user.rfind(metadata_head(english)) : std::string_view::npos;
}

void read_metadata(std::string_view user, size_t metadata_at, bool english, PromptFacts& facts) {
  if (metadata_at == std::string_view::npos) return;
  const size_t begin = metadata_at + metadata_head(english).size();
  // Leaves out the final "]". The heading ends in a space, so the bracket lies after it and the
  // length cannot go below zero. "Created: 2023-01-05, Size: 2 MB" gives created = "2023-01-05"
  // and size = "2 MB"; an entry without a known label is dropped.
  std::string_view block = user.substr(begin, user.size() - begin - 1);
  const std::vector<std::pair<std::string_view, std::string_view>> labels =
      english ? std::vector<std::pair<std::string_view, std::string_view>>{{"Created: ", "created"}, {"Modified: ", "modified"}, {"Size: ", "size"}}
              : std::vector<std::pair<std::string_view, std::string_view>>{{"创建日期: ", "created"}, {"修改日期: ", "modified"}, {"文件大小: ", "size"}};
  for (const std::string& entry : split_names(block)) {
    for (const auto& [label, key] : labels)
      if (std::string_view(entry).starts_with(label)) facts.metadata[std::string(key)] = entry.substr(label.size());
  }
}

bool read_rename(std::string_view system, std::string_view user, PromptFacts& facts) {
  struct Shape {
    std::string_view name_head, content_head, closing;
    bool english, image, custom;
  };
  // Each row gives the opening, the content label and the closing phrase, then whether the prompt
  // is English, is about an image and carries a custom rule. Both rows that open with "Original
  // filename: " are needed: the content label tells an image from a document.
  static const Shape kShapes[] = {
      {"原始文件名（请仔细分析）：\n", "\n\n文档内容：\n", "\n\n你的任务：", false, false, true},
      {"ORIGINAL FILENAME (analyze carefully):\n", "\n\nDOCUMENT CONTENT:\n", "\n\nYOUR TASK:", true, false, true},
      {"原始文件名：", "\n\n文档内容：\n", "\n\n请仔细阅读以上内容", false, false, false},
      {"原文件名：", "\n图片识别内容：", "\n\n根据图片的具体内容", false, true, false},
      {"Original filename: ", "\nImage content: ", "\n\nBased on the specific content shown in this image", true, true, false},
      {"Original filename: ", "\n\nDocument content:\n", "\n\nBased on the above content", true, false, false},
  };
  for (const Shape& shape : kShapes) {
    if (!user.starts_with(shape.name_head)) continue;
    const size_t metadata_at = metadata_start(user, shape.english);
    // The metadata is cut off first, since it stands after the closing phrase and would otherwise
    // end up in the content when that phrase is missing.
    std::string_view body = user.substr(0, metadata_at).substr(shape.name_head.size());
    const size_t content_at = body.find(shape.content_head);
    // Nothing has been written to facts yet, so a shape that fails here leaves no trace for the
    // next shape or for the other readers.
    if (content_at == std::string_view::npos) continue;
    facts.kind = PromptKind::kRename;
    facts.language = shape.english ? Language::kEnglish : Language::kChinese;
    facts.is_image = shape.image;
    facts.filename = std::string(body.substr(0, content_at));
    std::string_view content = body.substr(content_at + shape.content_head.size());
    // The last closing phrase ends the text, so a document that quotes it is kept whole; without
    // one, all the text is content.
    const size_t closing_at = content.rfind(shape.closing);
    facts.content = std::string(closing_at == std::string_view::npos ? content : content.substr(0, closing_at));
    read_metadata(user, metadata_at, shape.english, facts);
    if (shape.custom) {
      const std::string_view rule_head =
          shape.english ? "【User's Naming Rules - ABSOLUTE PRIORITY】\n" : "【用户的命名规则 - 绝对优先】\n";
      // Only custom shapes look for a rule, and it is not trimmed here as other readers do, so
      // that a rule of blanks can be told from a missing one.
      const size_t at = system.find(rule_head);
      if (at != std::string_view::npos)
        facts.rule = slice(system, at + rule_head.size(), shape.english ? "\n\n【How to Execute】" : "\n\n【执行方法】");
      // A rule of blanks still selects the custom prompt; keep it so.
      if (trim(facts.rule).empty() && !facts.rule.empty()) facts.rule.assign(1, ' ');
    }
    return true;
  }
  return false;
}

}  // namespace

std::string extension_of(std::string_view filename) {
  // Both kinds of slash are separators, so a dot in a folder name is not taken for the start of an
  // extension.
  const size_t slash = filename.find_last_of("/\\");
  if (slash != std::string_view::npos) filename = filename.substr(slash + 1);
  const size_t dot = filename.rfind('.');
  // A leading dot (".profile") or a final one ("notes.") marks no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= filename.size()) return {};
  std::string extension = ascii_lower(filename.substr(dot));
  // The limit of 10 counts the dot. "a.tar.gz" gives ".gz", while "Mr. Smith" gives nothing
  // because of the space after its dot.
  if (utf8::code_point_count(extension) > 10 || extension.find(' ') != std::string::npos) return {};
  return extension;
}

// The order of the tests matters: the rename shapes go first, and the tests on the system prompt
// come before the looser ones on the user prompt. Branches that do not set the language rely on
// the default in PromptFacts, which is Chinese.
PromptFacts read_prompt(std::string_view system, std::string_view user) {
  PromptFacts facts;
  const bool english_format = contains(system, "\nOutput format requirements:");
  const bool chinese_format = contains(system, "\n输出格式要求：");
  if (read_rename(system, user, facts)) {
    // language set by the matched shape
  } else if (english_format || chinese_format) {
    // English wins if the system prompt carries both format headings.
    facts.language = english_format ? Language::kEnglish : Language::kChinese;
    read_file_classification(system, user, english_format, facts);
  } else if (contains(system, "\n\nPlease classify the following folder:\nFolder name: ")) {
    facts.language = Language::kEnglish;
    read_folder(system, user, true, facts);
  } else if (contains(system, "\n\n请对以下文件夹进行分类：\n文件夹名称：")) {
    read_folder(system, user, false, facts);
  } else if (contains(user, "\n\nAvailable classification list:\n") || user.starts_with("Analysis information:\n")) {
    facts.language = Language::kEnglish;
    read_match(user, true, facts);
  } else if (contains(user, "\n\n可选的分类列表：\n") || user.starts_with("分析信息：\n")) {
    read_match(user, false, facts);
  } else if (user.starts_with("User's classification rule: ")) {
    facts.kind = PromptKind::kRefineRule;
    facts.language = Language::kEnglish;
    facts.rule = std::string(user.substr(std::string_view("User's classification rule: ").size()));
  } else if (user.starts_with("用户的分类规则：")) {
    facts.kind = PromptKind::kRefineRule;
    facts.rule = std::string(user.substr(std::string_view("用户的分类规则：").size()));
  } else if (user.starts_with("Current category list (")) {
    facts.language = Language::kEnglish;
    read_aggregation(user, true, facts);
  } else if (user.starts_with("当前分类列表（共")) {
    read_aggregation(user, false, facts);
  } else {
    facts.kind = PromptKind::kUnknown;
    // With no known phrase to go by, a single Han character in either prompt makes the language
    // Chinese. The user prompt is kept whole as the content.
    facts.language = has_han(user) || has_han(system) ? Language::kChinese : Language::kEnglish;
    facts.content = std::string(user);
  }
  // Rename prompts show the name without its extension: a dot left in it ("10.15.22") is
  // part of the name.
  if (facts.extension.empty() && facts.kind != PromptKind::kRename) facts.extension = extension_of(facts.filename);
  else facts.extension = ascii_lower(facts.extension);
  // Prompts may give the type without its dot: "PDF" has become "pdf" by now and ends as ".pdf",
  // the same form extension_of returns.
  if (!facts.extension.empty() && facts.extension.front() != '.') facts.extension = std::string(1, '.').append(facts.extension);
  return facts;
}

}  // namespace builtin_model
