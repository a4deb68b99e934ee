// File and folder classification: the standard categories by default, or what a custom
// rule asks for (file type, date, a named organisation, author, project or place, or one
// of the categories the rule lists).
#include <nlohmann/json.hpp>

#include <algorithm>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/content_language.h"
#include "host/builtin_model/expected_classifier.h"
#include "host/builtin_model/pattern.h"
#include "host/builtin_model/rule_reading.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

struct Classification {
  std::string category;
  std::string subcategory;
  double confidence = 0.8;
  std::string reason;  // the deciding evidence, in the user's language
};

bool english(const PromptFacts& facts) { return facts.language == Language::kEnglish; }

std::string to_json(const Classification& result) {
  return json_answer({{"category", result.category},
                      {"subcategory", result.subcategory},
                      {"confidence", result.confidence},
                      {"reason", result.reason}});
}

std::string general_subcategory(Language language) { return language == Language::kEnglish ? "general" : "通用"; }

// The label of the guess's strongest clue in `language`, or the general one.
std::string subcategory_of(const CategoryGuess& guess, Language language) {
  const std::string& label = language == Language::kEnglish ? guess.subcategory_english : guess.subcategory_chinese;
  return label.empty() ? general_subcategory(language) : label;
}

Classification from_expected(const ExpectedGuess& guess, const PromptFacts& facts) {
  Classification result;
  result.category = expected_name(guess.category, facts.language);
  const std::string& label = english(facts) ? guess.subcategory_english : guess.subcategory_chinese;
  result.subcategory = label.empty() ? general_subcategory(facts.language) : label;
  result.confidence = guess.confidence;
  result.reason = english(facts) ? guess.reason_english : guess.reason_chinese;
  // An existing category that means the same is reused; English answers carry English names only.
  if (auto reused = name_meaning(guess.category, facts.categories); reused && !(english(facts) && has_han(*reused))) {
    if (*reused != result.category)
      result.reason += english(facts) ? "; the existing folder " + *reused + " means the same"
                                      : "；已有文件夹“" + *reused + "”含义相同";
    result.category = *reused;
    result.confidence = std::max(result.confidence, 0.8);
  }
  return result;
}

Classification classify_standard(const PromptFacts& facts, std::string_view name, std::string_view content) {
  return from_expected(classify_file(name, facts.extension, content), facts);
}

// What the listed candidates are weighed against, read from the file once.
struct FileEvidence {
  explicit FileEvidence(const PromptFacts& facts)
      : guess(guess_standard_category(facts.filename, facts.extension, facts.content)),
        lowered_name(ascii_lower(facts.filename)),
        lowered_content(ascii_lower(utf8::first_code_points(facts.content, 4000))) {
    if (facts.extension.empty()) return;
    const TypeFamily chinese = type_family(facts.extension, Language::kChinese);
    type_subcategory = ascii_lower(chinese.subcategory);
    chinese_family = ascii_lower(chinese.name);
    english_family = ascii_lower(type_family(facts.extension, Language::kEnglish).name);
  }
  CategoryGuess guess;
  std::string lowered_name, lowered_content;
  std::string type_subcategory, chinese_family, english_family;  // empty without an extension
};

int candidate_score(const std::string& candidate, const FileEvidence& file) {
  const std::string lowered = ascii_lower(candidate);
  int score = 0;
  if (contains_keyword(file.lowered_name, lowered)) score += 10;
  score += 3 * static_cast<int>(count_keyword(file.lowered_content, lowered, 3));
  if (!file.chinese_family.empty() &&
      (contains_keyword(lowered, file.type_subcategory) || lowered.find(file.chinese_family) != std::string::npos ||
       contains_keyword(lowered, file.english_family)))
    score += 8;
  const CategoryGuess of_candidate = guess_standard_category(candidate, "", "");
  if (file.guess.index >= 0 && of_candidate.index == file.guess.index) score += 2 + std::min(of_candidate.score, 6) / 2;
  const int standard = standard_category_index(candidate);
  if (standard >= 0 && standard == file.guess.index) score += 4;
  return score;
}

Classification choose_listed(const std::vector<std::string>& candidates, const PromptFacts& facts) {
  const FileEvidence file(facts);
  int best_score = 0;
  size_t best = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const int score = candidate_score(candidates[i], file);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  Classification result;
  result.category = candidates[best];
  result.subcategory = subcategory_of(file.guess, facts.language);
  result.confidence = best_score >= 10 ? 0.9 : best_score >= 4 ? 0.8 : best_score > 0 ? 0.7 : 0.55;
  result.reason = best_score > 0 ? (english(facts) ? "of the rule's categories, its name and content fit this one best"
                                                   : "规则列出的类别中，文件名和内容最符合这一个")
                                 : (english(facts) ? "nothing pointed to any of the rule's categories; the first one"
                                                   : "没有线索指向规则列出的任何类别，取第一个");
  return result;
}

// The host puts the file's own dates on a line of the content of a time-sorted file:
// "File dates: taken 2018-05-01; modified 2026-12-24".
constexpr std::string_view kFileDatesMarker = "File dates:";

// The date of one kind ("taken", "modified") on the host's dates line.
std::optional<FoundDate> file_date(std::string_view dates_line, std::string_view kind) {
  const size_t at = dates_line.find(std::string(kind) + " ");
  if (at == std::string_view::npos) return std::nullopt;
  return find_date(dates_line.substr(at + kind.size() + 1, 10));
}

// A date in a file name, unless it is a camera's counter ("IMG_2041" is no year 2041).
std::optional<FoundDate> date_in_name(std::string_view filename) {
  static const Pattern kCounter(R"(^(?:img|dsc|dscn|dscf|pict|gopr|sam|mvimg|vid)[_\- ]?\d{4}(?:\D|$))", true);
  if (kCounter.search(filename)) {
    std::optional<FoundDate> date = find_date(filename);
    if (!date || date->month == 0) return std::nullopt;
    return date;
  }
  return find_date(filename);
}

Classification classify_by_time(const PromptFacts& facts, std::string_view rule) {
  std::string content = facts.content;
  std::string dates_line;
  if (const size_t at = content.find(kFileDatesMarker); at != std::string::npos) {
    const size_t end = std::min(content.find('\n', at), content.size());
    dates_line = content.substr(at, end - at);
    content.erase(at, end - at);
  }
  // The document's own date first, then the camera's, the one in its name, and the file's.
  struct Source {
    std::optional<FoundDate> date;
    std::string_view english, chinese;
  };
  const Source sources[] = {
      {find_date(utf8::first_code_points(content, 1500)), "a date in its content", "内容中的日期"},
      {file_date(dates_line, "taken"), "the date the photo was taken", "拍摄日期"},
      {file_date(dates_line, "created"), "the date in its document properties", "文档属性中的日期"},
      {date_in_name(facts.filename), "a date in its name", "文件名中的日期"},
      {file_date(dates_line, "modified"), "the file's modification date", "文件修改日期"},
  };
  const Source* found = nullptr;
  for (const Source& source : sources)
    if (source.date) {
      found = &source;
      break;
    }
  Classification result;
  if (found == nullptr) {
    result.category = english(facts) ? "Undated" : "日期不明";
    result.subcategory = general_subcategory(facts.language);
    result.confidence = 0.5;
    result.reason = english(facts) ? "no date in its content, metadata or name" : "内容、元数据和文件名中都没有日期";
    return result;
  }
  const FoundDate* date = &*found->date;
  const DateGranularity granularity = date_granularity_of_rule(rule);
  const std::string year = std::to_string(date->year);
  if (granularity != DateGranularity::kYear && date->month > 0) {
    result.category = english(facts) ? year + "-" + two_digits(date->month) : year + "年" + two_digits(date->month) + "月";
    result.subcategory = date->day > 0 ? (english(facts) ? result.category + "-" + two_digits(date->day)
                                                         : result.category + two_digits(date->day) + "日")
                                       : general_subcategory(facts.language);
  } else {
    result.category = english(facts) ? year : year + "年";
    result.subcategory = date->month > 0 ? (english(facts) ? year + "-" + two_digits(date->month) : two_digits(date->month) + "月")
                                         : general_subcategory(facts.language);
  }
  result.confidence = date->month > 0 ? 0.9 : 0.75;
  result.reason = std::string(english(facts) ? found->english : found->chinese) + (english(facts) ? ": " : "：") +
                  std::to_string(date->year) + (date->month > 0 ? "-" + two_digits(date->month) : "");
  return result;
}

Classification classify_by_type(const PromptFacts& facts) {
  const TypeFamily family = type_family(facts.extension, facts.language);
  const std::string shown = facts.extension.empty() ? (english(facts) ? "no extension" : "无扩展名") : facts.extension;
  return {family.name, family.subcategory, facts.extension.empty() ? 0.6 : 0.95,
          (english(facts) ? "its extension: " : "扩展名：") + shown};
}

// Dimensions whose categories are a thing named in the file, and the category of files
// that name none.
struct NamedDimension {
  std::string_view dimension;
  std::string (*find)(std::string_view text);
  std::string_view missing_chinese, missing_english;
};

constexpr NamedDimension kNamedDimensions[] = {
    {"organization", find_organization, "机构不明", "Unknown Organization"},
    {"author", find_author, "作者不明", "Unknown Author"},
    {"project", find_project, "项目不明", "Unknown Project"},
    {"address", find_location, "地点不明", "Unknown Location"},
};

const NamedDimension* named_dimension(std::string_view dimension) {
  for (const NamedDimension& named : kNamedDimensions)
    if (named.dimension == dimension) return &named;
  return nullptr;
}

Classification classify_by_named_thing(const PromptFacts& facts, const NamedDimension& named) {
  const std::string text = std::string(utf8::first_code_points(facts.content, 6000)) + "\n" + facts.filename;
  const std::string found = named.find(text);
  const std::string subcategory =
      subcategory_of(guess_standard_category(facts.filename, facts.extension, facts.content), facts.language);
  if (found.empty() && named.dimension == "project") {
    // Files of one project share a name ("weather_main.py", "weather-station"); a font, a
    // sound or a picture whose name opens with the same word is no part of it. Without a
    // project, a file joins the others of its kind rather than one "unknown" heap.
    const ExpectedGuess kind = classify_file(facts.filename, facts.extension, facts.content);
    const bool project_kind = kind.category == Expected::kCode || kind.category == Expected::kDocuments;
    if (std::string from_name = find_project_in_name(facts.filename); !from_name.empty() && project_kind)
      return {from_name, subcategory, 0.7,
              english(facts) ? "its name opens with the project's name " + from_name : "文件名以项目名“" + from_name + "”开头"};
    return {expected_name(kind.category, facts.language), subcategory, 0.55,
            english(facts) ? "no project named; grouped by its kind" : "未提及项目，按文件类型归类"};
  }
  if (found.empty())
    return {std::string(english(facts) ? named.missing_english : named.missing_chinese), subcategory, 0.5,
            english(facts) ? "none is named in its content or name" : "内容和文件名中均未提及"};
  return {std::string(utf8::first_code_points(found, 30)), subcategory, 0.85,
          (english(facts) ? "named in its content: " : "内容中提及：") + found};
}

Classification classify_by_size(const PromptFacts& facts) {
  // The prompt carries no byte count; the amount of extracted text stands in for it.
  const size_t length = utf8::code_point_count(facts.content);
  const bool en = english(facts);
  const std::string reason = (en ? "its text is " : "文本长度 ") + std::to_string(length) + (en ? " characters long" : " 字");
  if (length < 2000) return {en ? "Small Files" : "小文件", en ? "under 2000 characters" : "少于2000字", 0.6, reason};
  if (length < 20000) return {en ? "Medium Files" : "中等文件", en ? "2000 to 20000 characters" : "2000至20000字", 0.6, reason};
  return {en ? "Large Files" : "大文件", en ? "over 20000 characters" : "超过20000字", 0.6, reason};
}

Classification classify_by_language(const PromptFacts& facts) {
  const std::string name = language_name_of_text(facts.content, facts.language);
  const std::string kind = expected_name(classify_file(facts.filename, facts.extension, facts.content).category, facts.language);
  if (name.empty())
    return {english(facts) ? "No Text" : "无文字内容", kind, 0.6, english(facts) ? "no text to read" : "没有可读的文字"};
  return {name, kind, 0.85, (english(facts) ? "its text is in " : "文字语言：") + name};
}

Classification classify_with_rule(const PromptFacts& facts, std::string_view rule, std::string dimension) {
  if (dimension.empty()) dimension = dimension_of_rule(rule);
  // The language of the content is no dimension of its own: the rule's words say it.
  if (rule_sorts_by_language(rule) && categories_named_in_rule(rule).empty()) return classify_by_language(facts);
  // A type rule names its families by extension; they are not a list of categories.
  if (dimension == "type") return classify_by_type(facts);
  if (const std::vector<std::string> listed = categories_named_in_rule(rule); !listed.empty())
    return choose_listed(listed, facts);
  if (dimension == "time") return classify_by_time(facts, rule);
  if (dimension == "size") return classify_by_size(facts);
  if (const NamedDimension* named = named_dimension(dimension)) return classify_by_named_thing(facts, *named);
  return classify_standard(facts, facts.filename, facts.content);
}

// Existing categories win when one of them equals what the rule produced, compared loosely.
Classification prefer_existing(Classification result, const std::vector<std::string>& existing) {
  const std::string lowered = ascii_lower(trim(result.category));
  for (const std::string& name : existing)
    if (ascii_lower(trim(name)) == lowered) result.category = name;
  return result;
}

}  // namespace

std::string answer_file_classification(const PromptFacts& facts) {
  if (facts.rule.empty()) return to_json(classify_standard(facts, facts.filename, facts.content));
  return to_json(prefer_existing(classify_with_rule(facts, facts.rule, facts.dimension), facts.categories));
}

std::string answer_folder_classification(const PromptFacts& facts) {
  Classification result;
  if (facts.rule.empty()) {
    result = from_expected(classify_folder_items(facts.filename, facts.content), facts);
  } else if (dimension_of_rule(facts.rule) == "project") {
    // A folder placed whole is a project of its own: it goes with the other projects under
    // its own name, not into a parent named after a word of its listing.
    result = {english(facts) ? "Projects" : "项目", "", 0.85,
              english(facts) ? "a folder placed whole is one project" : "整体放置的文件夹即一个项目"};
  } else {
    result = classify_with_rule(facts, facts.rule, "");
  }
  // The subcategory should stay close to the folder's own name; where it cannot (a Chinese
  // name in an English answer) it is the general one, never the category again.
  const std::string name = trim(facts.filename);
  if (!name.empty() && !(english(facts) && has_han(name)))
    result.subcategory = std::string(utf8::first_code_points(name, 30));
  else
    result.subcategory = general_subcategory(facts.language);
  return to_json(result);
}

}  // namespace builtin_model
