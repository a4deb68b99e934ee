// A descriptive file name taken from the content: a title line, the first heading, or the
// salient words; with a custom rule, the fields the rule names in the order it names them.
#include <algorithm>
#include <map>
#include <set>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/expected_categories.h"
#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

constexpr size_t kShortestName = 5;
constexpr size_t kLongestName = 40;

bool english(const PromptFacts& facts) { return facts.language == Language::kEnglish; }

// Bytes of UTF-8 text may be negative chars, which <cctype> must not be given.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Forbidden file-name characters and quotes go; blanks become hyphens.
std::string to_name_form(std::string_view text) {
  std::u32string out;
  bool pending_hyphen = false;
  for (char32_t c : utf8::to_code_points(text)) {
    const bool drop = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                      c == '>' || c == '|' || c == '\'' || c == '`' || c == '#' || c < 0x20 || c == U'“' ||
                      c == U'”' || c == U'‘' || c == U'’';
    const bool separator = utf8::is_python_space(c) || c == '_' || c == '-' || c == U'，' || c == ',' || c == U'：' ||
                           c == U'；' || c == ';' || c == U'、' || c == U'。' || c == U'！' || c == U'？' || c == '!';
    if (separator) {
      pending_hyphen = true;
      continue;
    }
    if (drop) {
      pending_hyphen = pending_hyphen || c == '/' || c == ':' || c == '|';
      continue;
    }
    if (pending_hyphen && !out.empty()) out.push_back('-');
    pending_hyphen = false;
    out.push_back(c);
  }
  // No dots at either end: they would read as an extension.
  while (!out.empty() && (out.back() == '.' || out.back() == '-')) out.pop_back();
  while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(out.begin());
  return utf8::to_utf8(out);
}

// At most kLongestName code points, cut at a hyphen when one falls in the second half.
std::string fit_length(std::string name) {
  std::u32string points = utf8::to_code_points(name);
  if (points.size() <= kLongestName) return name;
  points.resize(kLongestName);
  const size_t hyphen = points.rfind(U'-');
  if (hyphen != std::u32string::npos && hyphen >= kLongestName / 2) points.resize(hyphen);
  return utf8::to_utf8(points);
}

bool is_good_title_line(std::string_view line) {
  const size_t length = utf8::code_point_count(line);
  if (length < 2 || length > 80) return false;
  const std::string lowered = ascii_lower(line);
  if (lowered.starts_with("http") || lowered.starts_with("www.")) return false;
  size_t letters = 0;
  for (char32_t c : utf8::to_code_points(line))
    if (is_han(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
  return letters * 2 >= utf8::code_point_count(line) && letters >= 2;
}

std::string first_heading(std::string_view content) {
  for (const std::string& raw : split_lines(content)) {
    const std::string line = trim(raw);
    if (!line.starts_with("#")) continue;
    const std::string heading = trim(std::string_view(line).substr(line.find_first_not_of('#') == std::string::npos
                                                                        ? line.size()
                                                                        : line.find_first_not_of('#')));
    if (is_good_title_line(heading)) return heading;
  }
  return {};
}

// "Dear Mr. Smith," / "Best regards," / "尊敬的客户：" / "此致": a letter's greeting and
// closing say nothing of its subject.
bool is_salutation(std::string_view line) {
  static const Pattern kGreeting(
      R"(^(?:(?:dear|hi|hello|greetings)\b.{0,40}|to whom it may concern.{0,3}|(?:best|kind|warm)(?:est)? regards.{0,3}|(?:yours )?(?:sincerely|faithfully|truly).{0,3}|(?:many )?thanks.{0,3}|(?:尊敬的|亲爱的).{0,20}|(?:您好|你好|各位)[^。]{0,10}|此致.{0,4}|敬礼.{0,2}|谢谢.{0,3})$)",
      true);
  return kGreeting.search(line).has_value();
}

// "您好！您的订单已发货" starts with a greeting before its real first sentence.
std::string without_leading_greeting(const std::string& line) {
  static const Pattern kGreeting(R"(^(?:您好|你好|大家好)[！!，,。\s]+)");
  if (auto match = kGreeting.search(line)) return line.substr((*match)[0].size());
  return line;
}

std::string without_salutations(std::string_view content) {
  std::string kept;
  for (const std::string& line : split_lines(content))
    if (!is_salutation(trim(line))) kept.append(line).push_back('\n');
  return kept;
}

// The file name without its extension, lower case: a line that only repeats it (a
// workbook's sheet name, a document's running header) says nothing new.
std::string lowered_stem(std::string_view filename) {
  const size_t slash = filename.find_last_of("/\\");
  if (slash != std::string_view::npos) filename = filename.substr(slash + 1);
  const size_t dot = filename.rfind('.');
  if (dot != std::string_view::npos && dot > 0) filename = filename.substr(0, dot);
  return ascii_lower(trim(filename));
}

// Lines every file of a kind opens with: licence and copyright headers, editor and format
// marks, include and import lines, a workbook's sheet name. They name nothing.
bool is_boilerplate(std::string_view line) {
  static const Pattern kBoilerplate(
      R"(^(?:format:\s*https?:|copyright\b|\(c\)|©|spdx-|-\*-|#!|<\?xml|<!doctype|<svg\b|#include|import\s|from\s\S+\simport|package\s|using\s|sheet\d*$|工作表\d*$|distributed under|this (?:program|library|file) is (?:free software|part of|distributed)|all rights reserved|permission is hereby granted|licensed under|generated by|auto-?generated|do not edit|\.\\"|\.[a-z]{2}\b|%pdf))",
      true);
  return kBoilerplate.search(line).has_value();
}

std::string first_title_line(std::string_view content, std::string_view filename = {}) {
  const std::string repeated_name = lowered_stem(filename);
  int looked = 0;
  for (const std::string& raw : split_lines(content)) {
    const std::string line = without_leading_greeting(trim(raw));
    if (line.empty()) continue;
    if (++looked > 8) break;
    // Titles stand above the body: after the first paragraph, short lines are signatures.
    if (utf8::code_point_count(line) > 80) break;
    if (!is_good_title_line(line) || is_salutation(line) || is_boilerplate(line)) continue;
    if (!repeated_name.empty() && ascii_lower(line) == repeated_name) continue;
    // A long first line is a title with its subtitle, or a sentence: keep the title or
    // the first clause.
    if (utf8::code_point_count(line) > kLongestName) {
      for (std::string_view stop : {" - ", " – ", " — ", " | ", "。", "，", ". ", ", ", "：", ": ", "；", "; "}) {
        const size_t at = line.find(stop);
        if (at != std::string::npos && utf8::code_point_count(line.substr(0, at)) >= kShortestName &&
            utf8::code_point_count(line.substr(0, at)) <= kLongestName)
          return line.substr(0, at);
      }
    }
    return line;
  }
  return {};
}

const std::set<std::string>& stop_words() {
  static const std::set<std::string> kWords = {
      "the", "and", "for", "with", "that", "this", "from", "are", "was", "were", "will", "have", "has", "had",
      "not", "but", "you", "your", "our", "its", "their", "they", "them", "his", "her", "she", "him", "into",
      "about", "over", "under", "than", "then", "there", "here", "which", "what", "when", "where", "who", "how",
      "all", "any", "each", "more", "most", "some", "such", "can", "could", "would", "should", "may", "might",
      "also", "been", "being", "is", "of", "to", "in", "on", "at", "by", "as", "an", "a", "or", "it", "be",
      "image", "photo", "picture", "shows", "showing", "file", "document", "page", "dear", "thank", "thanks",
      "regards", "best", "sincerely", "hello", "please", "pleased", "mr", "mrs", "ms"};
  return kWords;
}

// Up to four frequent words of English text, in the order they first appear.
std::string salient_english_words(std::string_view content) {
  static const Pattern kWord(R"([A-Za-z][A-Za-z0-9]{2,}|\d{4})");
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  for (auto& match : kWord.search_all(utf8::first_code_points(content, 3000), 600)) {
    const std::string lowered = ascii_lower(match[0]);
    if (stop_words().count(lowered)) continue;
    if (counts[lowered]++ == 0) order.push_back(match[0]);
  }
  std::vector<std::string> ranked = order;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const std::string& a, const std::string& b) { return counts[ascii_lower(a)] > counts[ascii_lower(b)]; });
  if (ranked.size() > 4) ranked.resize(4);
  std::vector<std::string> kept;
  for (const std::string& word : order)
    if (std::find(ranked.begin(), ranked.end(), word) != ranked.end()) kept.push_back(word);
  std::string joined;
  for (std::string& word : kept) {
    word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    joined += (joined.empty() ? "" : "-") + word;
  }
  return joined;
}

// The first Han phrase of a sensible length in the text.
std::string salient_chinese_phrase(std::string_view content) {
  static const Pattern kPhrase(R"([\p{Han}A-Za-z0-9]{4,24})");
  for (auto& match : kPhrase.search_all(utf8::first_code_points(content, 3000), 50))
    if (has_han(match[0])) return match[0];
  return {};
}

std::string words_of_filename(std::string_view filename) {
  static const Pattern kNoise(R"(^(?:img|dsc|dcim|scan|screenshot|image|photo|pic|file|doc|document|new|copy|untitled|新建|副本|文档|\d+)$)", true);
  std::string kept;
  for (const std::string& piece : split_any(filename, {"_", "-", " ", ".", "(", ")", "（", "）"})) {
    if (kNoise.search(piece)) continue;
    kept += (kept.empty() ? "" : "-") + piece;
  }
  return kept;
}

std::string suffix_word(const PromptFacts& facts) {
  if (facts.is_image) return english(facts) ? "Image-Content" : "图像内容描述";
  return english(facts) ? "Document-Summary" : "文档内容摘要";
}

// Without the phrases the cleaner reads as "keep the old name".
std::string without_no_change_phrases(std::string name) {
  static constexpr std::string_view kNoChange[] = {"无需更改", "不需要更改", "保持原名", "no change", "keep original", "原文件名"};
  for (std::string_view phrase : kNoChange) {
    for (size_t at = ascii_lower(name).find(phrase); at != std::string::npos; at = ascii_lower(name).find(phrase))
      name.erase(at, phrase.size());
  }
  return to_name_form(name);
}

// Never the old name, never shorter than five characters.
std::string finish(std::string name, const PromptFacts& facts) {
  name = fit_length(without_no_change_phrases(std::move(name)));
  if (utf8::code_point_count(name) < kShortestName) {
    const std::string from_file = without_no_change_phrases(words_of_filename(facts.filename));
    if (!from_file.empty() && ascii_lower(from_file) != ascii_lower(name))
      name = name.empty() ? from_file : name + "-" + from_file;
  }
  if (utf8::code_point_count(name) < kShortestName || ascii_lower(name) == ascii_lower(to_name_form(facts.filename)) ||
      ascii_lower(name) == ascii_lower(facts.filename))
    name = name.empty() ? suffix_word(facts) : name + "-" + suffix_word(facts);
  return fit_length(name);
}

// Image descriptions open with "这是一张…" / "This image shows…": words no name should start with.
std::string without_description_opening(std::string_view description) {
  static const Pattern kOpening(
      R"(^\s*(?:这是一张|这是一幅|这是|图片显示了?|图片中|图中|照片中|画面中|一张|一幅)\s*|^\s*(?:this|the)\s+(?:image|photo|picture|screenshot)\s+(?:shows|depicts|contains)\s+(?:an?\s+|the\s+)?|^\s*(?:an?\s+)?(?:image|photo|picture)\s+of\s+(?:an?\s+|the\s+)?)",
      true);
  if (auto match = kOpening.search(description)) return std::string(description.substr((*match)[0].size()));
  return std::string(description);
}

std::string format_date(const FoundDate& date, bool compact) {
  const std::string separator = compact ? "" : "-";
  std::string text = std::to_string(date.year);
  if (date.month > 0) text += separator + two_digits(date.month);
  if (date.month > 0 && date.day > 0) text += separator + two_digits(date.day);
  return text;
}

// "INVOICE" / "Receipt 2024-05-17" / "增值税普通发票": the opening line names a business
// paper's kind. Such papers are filed by kind, number (or date) and the other party.
std::string business_paper_name(std::string_view content, const PromptFacts& facts) {
  static const Pattern kEnglishKind(
      R"(^(tax invoice|pro forma invoice|invoice|receipt|purchase order|quotation|quote|credit note|delivery note|statement of account|bill)\b[\s#:.\-\d/]*$)",
      true);
  static const Pattern kChineseKind(R"(^[\p{Han}A-Za-z]{0,10}(?:发票|收据|报价单|对账单|采购单|订单|收款单|付款单)$)");
  static const Pattern kNumber(
      R"((?:发票号码|票据号码|单据编号|编号|单号|号码|\b(?:no|number|num)\b\.?|#)[ \t]*[：:#]?[ \t]*([A-Za-z0-9][A-Za-z0-9\-/]{2,24}))", true);
  static const Pattern kParty(
      R"((?:\b(?:bill(?:ed)? to|sold to|customer|client|buyer)\b|购买方名称|购买方|购货单位|客户名称|客户|付款方)[ \t]*[：:]?[ \t]*([^\n]{2,60}))", true);

  const std::vector<std::string> lines = split_lines(utf8::first_code_points(content, 3000));
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return !trim(line).empty(); });
  if (first == lines.end()) return {};
  const std::string opening = trim(*first);
  std::string kind;
  if (auto match = kEnglishKind.search(opening)) {
    for (const std::string& word : split_any((*match)[1], {" "})) {
      std::string capitalised = ascii_lower(word);
      capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
      kind += (kind.empty() ? "" : "-") + capitalised;
    }
  } else if (utf8::code_point_count(opening) <= 12 && kChineseKind.search(opening)) {
    kind = opening;
  } else {
    return {};
  }
  std::string reference;
  if (auto number = kNumber.search(content); number && std::any_of((*number)[1].begin(), (*number)[1].end(), is_ascii_digit))
    reference = (*number)[1];
  else if (auto date = find_date(content))
    reference = format_date(*date, false);
  std::string party;
  if (auto named = kParty.search(content)) {
    party = find_organization((*named)[1]);
    if (party.empty()) party = trim(split_any((*named)[1], {",", "，"}).front());
  }
  if (party.empty()) party = find_organization(content);
  std::string name = kind;
  for (const std::string* part : {&reference, &party})
    if (!part->empty()) name.append("-").append(to_name_form(*part));
  return finish(name, facts);
}

// Comma- or tab-separated rows: the first two lines split into the same number (3 or more) of fields.
bool looks_like_table(std::string_view content) {
  std::vector<std::string> lines = split_lines(utf8::first_code_points(content, 2000));
  if (!lines.empty() && is_boilerplate(trim(lines.front()))) lines.erase(lines.begin());  // a sheet's name
  if (lines.size() < 2) return false;
  for (char separator : {',', '\t'}) {
    const auto fields = [&](const std::string& line) { return std::count(line.begin(), line.end(), separator) + 1; };
    if (fields(lines[0]) >= 3 && fields(lines[0]) == fields(lines[1])) return true;
  }
  return false;
}

// A table is named for what it holds: the file's own words (or its first columns), and the
// month its rows start in.
std::string table_name(std::string_view content, const PromptFacts& facts) {
  std::string subject = words_of_filename(facts.filename);
  if (subject.empty()) {
    const std::vector<std::string> header = split_any(split_lines(content).front(), {",", "\t"});
    for (size_t i = 0; i < header.size() && i < 3; ++i) {
      if (!subject.empty()) subject.push_back('-');
      subject.append(to_name_form(header[i]));
    }
  }
  std::string name = subject;
  if (!name.empty()) name.push_back('-');
  name.append(english(facts) ? "Data" : "数据表");
  if (auto date = find_date(utf8::first_code_points(content, 2000))) {
    FoundDate month = *date;
    month.day = 0;
    name.append("-").append(format_date(month, false));
  }
  return finish(name, facts);
}

// "report (2)", "photo - Copy", "合同副本": marks a copy leaves in a name.
std::string strip_copy_marks(std::string_view filename) {
  static const Pattern kCopy(R"(\s*(?:\(\d+\)|-\s*copy|copy|副本|\(副本\))\s*$)", true);
  std::string name(filename);
  if (auto found = kCopy.search(name); found && found->front().size() < name.size())
    name.erase(name.size() - found->front().size());
  return name;
}

// The file name with its separators made hyphens; when that is all it changes, the kind
// of file goes in front ("Photo-IMG-20230714-183512"), since a new name must differ.
std::string cleaned_original_name(const PromptFacts& facts, std::string_view kind) {
  std::string cleaned = to_name_form(strip_copy_marks(facts.filename));
  if (cleaned.empty() || ascii_lower(cleaned) == ascii_lower(to_name_form(facts.filename)))
    cleaned = std::string(kind) + (cleaned.empty() ? "" : "-" + cleaned);
  return finish(cleaned, facts);
}

// A manual page: its NAME line ("ls \- list directory contents").
std::string manual_page_name(std::string_view content) {
  static const Pattern kName(R"((?m)^\.SH\s+"?NAME"?\s*\n([^\n]{3,120}))");
  auto found = kName.search(utf8::first_code_points(content, 6000));
  if (!found) return {};
  return replace_all(replace_all((*found)[1], "\\-", "-"), "\\", "");
}

// A Debian copyright file names its package; a licence text opens with its title.
std::string licence_name(std::string_view content, const PromptFacts& facts) {
  static const Pattern kUpstream(R"((?m)^Upstream-Name:\s*(\S[^\n]{0,40}))");
  if (auto upstream = kUpstream.search(utf8::first_code_points(content, 3000)))
    return (*upstream)[1] + (english(facts) ? "-Copyright" : "-版权信息");
  const std::string lowered = ascii_lower(facts.filename);
  if (lowered.find("copyright") != std::string::npos || lowered.find("licen") != std::string::npos)
    return words_of_filename(facts.filename);
  return first_title_line(content, facts.filename);
}

std::string default_name(const PromptFacts& facts) {
  // Rename prompts carry no extension: a picture is read as a camera's, the rest by content.
  const std::string extension = facts.extension.empty() && facts.is_image ? ".jpg" : facts.extension;
  const std::optional<CertainGuess> kind = certain_category(facts.filename, extension, facts.content);
  const bool picture = facts.is_image || (kind && (kind->category == Expected::kPhotos ||
                                                   kind->category == Expected::kScreenshots ||
                                                   kind->category == Expected::kImages));
  const bool settings = !picture && looks_like_config(facts.content) && !reads_as_invoice(facts.content);
  const bool code_kind = (kind && kind->category == Expected::kCode) || settings;
  if ((code_kind && !picture) || (!picture && looks_like_code(facts.content))) {
    const std::string words = words_of_filename(facts.filename);
    const bool config = settings || (code_kind && kind && kind->subcategory_english == "Config");
    const std::string label = english(facts) ? (config ? "Config" : "Source-Code") : (config ? "配置" : "源代码");
    return finish(words.empty() ? label : words + "-" + label, facts);
  }
  if (picture) {
    const bool screenshot = kind && kind->category == Expected::kScreenshots;
    const std::string label = english(facts) ? (screenshot ? "Screenshot" : kind && kind->category == Expected::kPhotos ? "Photo" : "Image")
                                             : (screenshot ? "截图" : kind && kind->category == Expected::kPhotos ? "照片" : "图片");
    const std::string described = without_description_opening(facts.content);
    // A picture without readable text keeps its own name, cleaned; OCR noise names nothing.
    if (!reads_as_language(described) || (kind && kind->category == Expected::kImages && !facts.is_image))
      return cleaned_original_name(facts, label);
    if (screenshot) {
      if (std::string title = first_title_line(described, facts.filename); !title.empty())
        return finish(label + "-" + title, facts);
    }
  }
  if (!facts.is_image && !picture) {
    if (kind && kind->category == Expected::kData && !trim(facts.content).empty() && !reads_as_invoice(facts.content))
      return table_name(facts.content, facts);
    if ((kind && kind->subcategory_english == "Manual Pages") || looks_like_manual_page(facts.content)) {
      if (std::string name = manual_page_name(facts.content); !name.empty()) return finish(name, facts);
    }
    if (std::string licence = licence_name(facts.content, facts);
        !licence.empty() && reads_as_licence(facts.filename, facts.content) && !reads_as_invoice(facts.content))
      return finish(licence, facts);
    if (!trim(facts.content).empty() && !looks_like_table(facts.content) && !reads_as_language(facts.content))
      return cleaned_original_name(facts, english(facts) ? "Scan" : "扫描件");
  }
  const std::string content = facts.is_image ? without_description_opening(facts.content) : facts.content;
  if (trim(content).empty()) return finish(words_of_filename(facts.filename), facts);
  if (std::string paper = business_paper_name(content, facts); !paper.empty()) return paper;
  if (!facts.is_image && looks_like_table(content)) return table_name(content, facts);
  if (!facts.is_image) {
    if (std::string title = find_title_field(content); !title.empty()) return finish(title, facts);
    if (std::string heading = first_heading(content); !heading.empty()) return finish(heading, facts);
  }
  if (!has_han(content)) {
    if (std::string words = salient_english_words(without_salutations(content)); !words.empty()) {
      if (!facts.is_image) {
        const std::string title = first_title_line(content, facts.filename);
        if (!title.empty() && utf8::code_point_count(title) <= kLongestName) return finish(title, facts);
      }
      return finish(words, facts);
    }
  }
  if (std::string title = first_title_line(content, facts.filename); !title.empty()) return finish(title, facts);
  return finish(salient_chinese_phrase(content), facts);
}

std::string custom_name(const PromptFacts& facts) {
  const std::string lowered_rule = ascii_lower(facts.rule);
  struct Field {
    std::vector<std::string_view> words;
    std::string value;
  };
  const std::optional<FoundDate> filename_date = find_date(facts.filename);
  std::optional<FoundDate> date = filename_date;
  for (const char* key : {"created", "modified"})
    if (auto stamp = facts.metadata.find(key); !date && stamp != facts.metadata.end()) date = find_date(stamp->second);
  if (!date) date = find_date(utf8::first_code_points(facts.content, 3000));
  const bool compact = lowered_rule.find("yyyymmdd") != std::string::npos ||
                       (lowered_rule.find("yyyy-mm-dd") == std::string::npos && facts.filename.find('-') == std::string::npos &&
                        filename_date.has_value() && facts.filename.find_first_of("./") == std::string::npos &&
                        std::count_if(facts.filename.begin(), facts.filename.end(), is_ascii_digit) >= 8);
  PromptFacts plain = facts;
  plain.rule.clear();
  std::vector<Field> fields = {
      {{"日期", "时间", "date", "yyyy"}, date ? format_date(*date, compact) : ""},
      {{"标题", "主题", "书名", "题目", "title", "topic", "subject"}, ""},
      {{"作者", "author"}, find_author(facts.content)},
      {{"公司", "企业", "机构", "单位", "company", "organization", "organisation"}, find_organization(facts.content)},
      {{"项目", "project"}, find_project(facts.content)},
      {{"原文件名", "原名", "原始文件名", "original filename", "original name"}, facts.filename},
  };
  // Title only on demand: it is the costliest field.
  std::vector<std::pair<size_t, size_t>> order;  // position in rule, field index
  for (size_t i = 0; i < fields.size(); ++i) {
    size_t first = std::string::npos;
    for (std::string_view word : fields[i].words) first = std::min(first, lowered_rule.find(word));
    if (first != std::string::npos) order.emplace_back(first, i);
  }
  std::sort(order.begin(), order.end());
  const std::string separator = facts.rule.find('_') != std::string::npos || facts.rule.find("下划线") != std::string::npos ||
                                        lowered_rule.find("underscore") != std::string::npos
                                    ? "_"
                                    : "-";
  std::string name;
  bool has_title = false;
  for (const auto& [position, index] : order) {
    std::string value = fields[index].value;
    if (index == 1) {
      value = to_name_form(default_name(plain));
      // The title may already carry a field the rule names separately (an invoice's party).
      for (const auto& [other_position, other] : order) {
        const std::string part = to_name_form(fields[other].value);
        if (other == 1 || utf8::code_point_count(part) < 3) continue;
        value = replace_all(value, "-" + part, "");
      }
      has_title = true;
    }
    value = to_name_form(value);
    if (value.empty()) continue;
    name += (name.empty() ? "" : separator) + value;
  }
  if (!has_title && name.empty()) name = default_name(plain);
  // Custom names may be long, but not absurdly so.
  name = std::string(utf8::first_code_points(name, 120));
  if (ascii_lower(name) == ascii_lower(facts.filename) || trim(name).empty())
  {
    if (!name.empty()) name += separator;
    name += to_name_form(default_name(plain));
  }
  return name;
}

}  // namespace

std::string answer_rename(const PromptFacts& facts) {
  if (!trim(facts.rule).empty()) return custom_name(facts);
  return default_name(facts);
}

}  // namespace builtin_model
