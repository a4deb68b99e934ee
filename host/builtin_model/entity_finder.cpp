// Dates and names in free text, for rules that sort or name by them.
#include <cstdlib>

#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

// An empty capture gives 0, which FoundDate uses for a part that is not known. The date patterns
// capture at most four digits, so atoi cannot overflow here.
int to_int(const std::string& digits) { return digits.empty() ? 0 : std::atoi(digits.c_str()); }

int month_from_name(std::string_view name) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  // Three letters are enough to tell the months apart, so "Sep", "Sept" and "September" all give
  // 9.
  const std::string lowered = ascii_lower(name.substr(0, 3));
  for (int i = 0; i < 12; ++i)
    if (lowered == kMonths[i]) return i + 1;
  return 0;
}

// First group of the first pattern that matches, trimmed.
std::string first_capture(std::string_view text, std::initializer_list<const Pattern*> patterns) {
  // The order of the list is the order of preference, whatever the order in the text: a later
  // pattern is tried only when an earlier one finds nothing or captures only blanks.
  for (const Pattern* pattern : patterns) {
    if (auto match = pattern->search(text)) {
      std::string value = trim((*match)[1]);
      if (!value.empty()) return value;
    }
  }
  return {};
}

// A Chinese organisation match can start in the middle of a sentence ("本合同由北京某某有限公司");
// keep what follows the last function word.
std::string drop_leading_clause(std::string name) {
  static constexpr std::string_view kBreaks[] = {"由", "与", "和", "及", "的", "在", "向", "给", "为", "是", "甲方", "乙方", "委托"};
  size_t cut = 0;
  // `cut` moves to the furthest end of a break word, in bytes. In "本合同由北京某某有限公司", "由" starts at
  // byte 9 and ends at 12, so "北京某某有限公司" is kept. A word that ends the name is passed over, since
  // cutting there would leave nothing.
  for (std::string_view word : kBreaks) {
    const size_t at = name.rfind(word);
    if (at != std::string::npos && at + word.size() > cut && at + word.size() < name.size()) cut = at + word.size();
  }
  return name.substr(cut);
}

}  // namespace

std::optional<FoundDate> find_date(std::string_view text) {
  // The month and day may not be followed by another digit, so a longer number is not read in
  // part. "2023-05-45" still matches without its day and gives {2023, 5, 0}.
  static const Pattern kSeparated(
      R"((?<!\d)(19[7-9]\d|20\d\d)\s*[年/.\-_]\s*(1[0-2]|0?[1-9])(?!\d)(?:\s*[月/.\-_]\s*(3[01]|[12]\d|0?[1-9])(?!\d))?)");
  static const Pattern kCompact(R"((?<!\d)(19[7-9]\d|20\d\d)(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])(?!\d))");
  static const Pattern kMonthFirst(
      R"(\b(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(19[7-9]\d|20\d\d)\b)");
  static const Pattern kDayFirst(
      R"(\b(\d{1,2})\s+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]*\.?,?\s+(19[7-9]\d|20\d\d)\b)");
  static const Pattern kYearOnly(R"((?<!\d)(19[7-9]\d|20\d\d)(?:\s*年|(?!\d)))");

  // The forms run from the most to the least exact, and the first that matches wins even if
  // another date stands earlier in the text. The bare year must stay last: it also matches inside
  // "2023-05-12" and would lose the month and day.
  if (auto m = kSeparated.search(text)) return FoundDate{to_int((*m)[1]), to_int((*m)[2]), to_int((*m)[3])};
  if (auto m = kCompact.search(text)) return FoundDate{to_int((*m)[1]), to_int((*m)[2]), to_int((*m)[3])};
  // The groups stand in the order of the written form, so month, day and year are put back in
  // FoundDate's order here and in the next form.
  if (auto m = kMonthFirst.search(text)) return FoundDate{to_int((*m)[3]), month_from_name((*m)[1]), to_int((*m)[2])};
  if (auto m = kDayFirst.search(text)) return FoundDate{to_int((*m)[3]), month_from_name((*m)[2]), to_int((*m)[1])};
  if (auto m = kYearOnly.search(text)) return FoundDate{to_int((*m)[1]), 0, 0};
  return std::nullopt;
}

std::string find_organization(std::string_view text) {
  // The lazy repeat ends the match at the first organisation suffix, but the match begins as far
  // left as it can and may take in words before the name. That is why the result goes through
  // drop_leading_clause.
  static const Pattern kChinese(
      R"(([\p{Han}A-Za-z0-9（）()]{2,24}?(?:股份有限公司|有限责任公司|有限公司|集团|公司|大学|学院|银行|医院|研究院|研究所|委员会|协会|事务所)))");
  static const Pattern kEnglish(
      R"(\b([A-Z][\w&'-]*(?:[ \t]+[A-Z][\w&'-]*){0,4}[ \t]+(?:Inc|Ltd|LLC|Corp|Corporation|Company|Co|Group|University|Bank|Institute|Foundation|GmbH)\b\.?))");
  if (auto match = kChinese.search(text)) {
    std::string name = drop_leading_clause((*match)[1]);
    // What is left can be a bare suffix: "我们与公司" is cut to "公司", two code points, and is refused,
    // so the English pattern gets its turn.
    if (utf8::code_point_count(name) >= 3) return name;
  }
  return first_capture(text, {&kEnglish});
}

std::string find_author(std::string_view text) {
  static const Pattern kChinese(R"((?:作者|著者|编者|撰稿人|撰写人|编写人)\s*[：:]\s*([^\s，,。;；/|]{1,20}))");
  // Only the label ignores case: the name itself must be capitalised and on the label's line.
  static const Pattern kEnglish(
      R"((?i:authors?|written by|prepared by)[ \t]*[:：]?[ \t]*([A-Z][\w.'-]*(?:[ \t]+[A-Z][\w.'-]*){0,2}))");
  // Two or three capitalised words are required, so a line that opens with "By Monday" is not
  // taken for an author.
  static const Pattern kByLine(R"((?m)^[ \t]*By[ \t]+([A-Z][a-z]+(?:[ \t]+[A-Z][a-z]+){1,2}))");
  return first_capture(text, {&kChinese, &kEnglish, &kByLine});
}

std::string find_project(std::string_view text) {
  static const Pattern kLabelled(R"((?:项目名称|项目)\s*[：:]\s*([^\n，,。;；]{1,30}))");
  static const Pattern kSuffixed(R"(([\p{Han}A-Za-z0-9]{2,12})项目)");
  static const Pattern kEnglishLabelled(R"((?:Project(?: name)?)\s*[:：]\s*([^\n,;]{1,40}))", true);
  static const Pattern kEnglishNamed(R"(\bProject[ \t]+([A-Z][\w-]+(?:[ \t]+[A-Z][\w-]+)?))");
  // A project's name reads as one: "Aurora Lamp", "城市绿地", never markup ("``PNG_INCLUDE_DIRS``").
  static const Pattern kName(R"(^[\p{L}\p{N}][\p{L}\p{N} _.\-]{0,39}$)");
  std::string project = trim(first_capture(text, {&kLabelled, &kEnglishLabelled, &kEnglishNamed}));
  // A labelled value that does not read as a name is dropped, and the search goes on with the
  // "…项目" form.
  if (!project.empty() && kName.search(project)) return project;
  if (auto match = kSuffixed.search(text)) {
    // The capture leaves out "项目", which is put back after the cut: "参与城市绿地项目" captures "参与城市绿地",
    // loses "参与" and returns "城市绿地项目".
    std::string name = drop_leading_clause((*match)[1]);
    if (!name.empty()) return name + "项目";
  }
  return {};
}

std::string find_project_in_name(std::string_view filename) {
  static const Pattern kGeneric(
      R"(^(?:img|dsc|dscn|pxl|vid|scan|scanned|copy|final|draft|new|old|untitled|document|doc|file|report|invoice|receipt|notes?|readme|main|index|test|tmp|temp|backup|screenshot|photo|image|chapter|part|page|makefile|gnumakefile|cmakelists|dockerfile|license|licence|copying|copyright|changelog|changes|relnotes|news|authors|install|setup|config|v\d+|\d+|[a-z]{1,2}|文档|新建|副本|扫描件|截图|照片)$)",
      true);
  std::string stem(filename);
  // A dot at position 0 starts a hidden file's name and not a suffix, so it does not empty the
  // stem.
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  // The first piece that is not a generic word wins: "final_report_aurora_v2.docx" skips "final"
  // and "report" and returns "Aurora".
  for (const std::string& piece : split_any(stem, {"_", "-", " ", ".", "(", ")", "（", "）"})) {
    if (kGeneric.search(piece)) continue;
    if (has_han(piece)) return std::string(utf8::first_code_points(piece, 12));
    std::string word = piece;
    // Only an ASCII first letter is raised; the rest of the word keeps its own case.
    if (word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
  }
  return {};
}

std::string find_location(std::string_view text) {
  static const Pattern kChineseLabelled(R"((?:地址|地点|所在地|位于)\s*[：:]?\s*([^\n，,。;；]{2,40}))");
  static const Pattern kChinesePlace(
      R"((北京|上海|天津|重庆|香港|澳门|[\p{Han}]{2,3}?(?:省|市|自治区)))");
  static const Pattern kEnglishLabelled(R"((?:Address|Location)\s*[:：]\s*([^\n]{2,80}))", true);
  static const Pattern kEnglishCity(
      R"(\b(Beijing|Shanghai|Shenzhen|Guangzhou|Hangzhou|Hong Kong|London|New York|Paris|Tokyo|Berlin|San Francisco|Singapore|Sydney|Toronto|Los Angeles|Seattle|Boston|Chicago)\b)");
  if (auto match = kChineseLabelled.search(text)) {
    // A full address is narrowed to its city or province when it names one: "杭州市西湖区" gives "杭州市".
    // Otherwise the whole labelled value is returned.
    if (auto place = kChinesePlace.search((*match)[1])) return (*place)[1];
    return trim((*match)[1]);
  }
  if (auto match = kEnglishLabelled.search(text)) {
    std::vector<std::string> parts = split_any((*match)[1], {","});
    // "12 Main St, Springfield, IL": the town is the second part.
    if (parts.size() >= 2) return parts[1];
    if (!parts.empty()) return parts[0];
  }
  // Labels are more reliable than a place merely mentioned, so unlabelled places are looked for
  // only now.
  if (auto match = kChinesePlace.search(text)) return (*match)[1];
  return first_capture(text, {&kEnglishCity});
}

std::string find_title_field(std::string_view text) {
  static const Pattern kChinese(R"((?m)^\s*(?:标题|题目|主题|名称)\s*[：:]\s*([^\n]{2,60}))");
  static const Pattern kEnglish(R"((?m)^\s*(?:Title|Subject|Topic)\s*[:：]\s*([^\n]{2,80}))", true);
  return first_capture(text, {&kChinese, &kEnglish});
}

}  // namespace builtin_model
