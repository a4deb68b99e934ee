/*
 * Reads a free-text sorting rule, Chinese or English, by looking for keywords instead of parsing
 * it. Four independent queries answer which dimension the rule sorts by, which categories it
 * lists, how fine its dates are, and whether it speaks of creating or modifying. They share no
 * state except constant tables built on first use, and can be called in any order. A rule that
 * matches nothing still gets an answer: "custom", an empty list, yearly dates or false.
 */
#include "host/builtin_model/rule_reading.h"

#include <algorithm>
#include <cctype>

#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

// The views point at string literals, so they stay valid for the whole run. English words must be
// lower case, because they are searched for in a lowered rule.
struct DimensionWords {
  std::string_view dimension;
  std::vector<std::string_view> words;
};

const std::vector<DimensionWords>& dimension_words() {
  static const std::vector<DimensionWords> kWords = {
      {"type", {"类型", "扩展名", "后缀", "格式", "file type", "filetype", "extension", "format", "by type"}},
      {"time", {"时间", "日期", "年份", "按年", "按月", "月份", "年月", "date", "time", "year", "month"}},
      {"size", {"大小", "体积", "file size", "size"}},
      {"address", {"地址", "地点", "地区", "城市", "省份", "位置", "address", "location", "city", "region", "country"}},
      {"organization", {"公司", "机构", "单位", "组织", "企业", "部门", "organization", "organisation", "company", "institution", "department"}},
      {"author", {"作者", "撰写人", "author", "writer"}},
      {"project", {"项目", "project"}},
      {"content", {"内容", "主题", "话题", "题材", "风景", "人物", "动物", "topic", "content", "subject", "theme", "landscape", "people", "animal"}},
  };
  return kWords;
}

// Byte offset of the first whole-word match, or npos; word must not be empty. The substring hides
// the character before the match, so the left edge is tested here: "date" inside "update" is
// passed over, while a Chinese word may follow other text directly.
size_t first_position(std::string_view lowered_rule, std::string_view word) {
  for (size_t at = lowered_rule.find(word); at != std::string_view::npos; at = lowered_rule.find(word, at + 1)) {
    if (count_keyword(lowered_rule.substr(at), word, 1) > 0 &&
        (at == 0 || !std::isalnum(static_cast<unsigned char>(lowered_rule[at - 1])) ||
         !std::isalnum(static_cast<unsigned char>(word.front()))))
      return at;
  }
  return std::string_view::npos;
}

std::string clean_candidate(std::string name) {
  static const Pattern kCountSuffix(R"(^(.*?)(?:[一二三四五六七八九十两几\d]+\s*[个类种大]+|等+|类)$)");
  static constexpr std::string_view kQuotes[] = {"“", "”", "\"", "'", "「", "」", "《", "》", "‘", "’", "【", "】", "(", ")", "（", "）", "。", "."};
  // Removing one layer can expose another, hence the repeats: "照片等三类" becomes "照片等", then "照片".
  for (int pass = 0; pass < 3; ++pass) {
    name = trim(name);
    for (std::string_view quote : kQuotes) {
      if (name.starts_with(quote)) name.erase(0, quote.size());
      if (name.ends_with(quote)) name.erase(name.size() - quote.size());
    }
    // A name that is nothing but a count, such as "三类", is kept whole, not emptied.
    if (auto match = kCountSuffix.search(name); match && !trim((*match)[1]).empty()) name = (*match)[1];
  }
  return trim(name);
}

}  // namespace

// The word standing earliest in the rule decides: "按项目和日期" gives "project", with 项目 at byte 3 and
// 日期 at byte 12. On a tie the earlier table entry stays.
std::string dimension_of_rule(std::string_view rule) {
  const std::string lowered = ascii_lower(rule);
  std::string_view best = "custom";
  size_t best_at = std::string_view::npos;
  for (const DimensionWords& entry : dimension_words()) {
    for (std::string_view word : entry.words) {
      const size_t at = first_position(lowered, word);
      if (at < best_at) {
        best_at = at;
        best = entry.dimension;
      }
    }
  }
  return std::string(best);
}

std::vector<std::string> categories_named_in_rule(std::string_view rule) {
  std::string_view list = rule;
  bool introduced = false;
  const std::string lowered = ascii_lower(rule);
  // Markers are tried in this order, and the last occurrence of the first one present starts the
  // list. Offsets from the lowered text are used on the original, which relies on lowering keeping
  // byte lengths.
  for (std::string_view marker : {"分为", "分成", "分到", "归为", "归入", " into ", "：", ":"}) {
    const size_t at = lowered.rfind(marker);
    if (at != std::string_view::npos) {
      list = rule.substr(at + marker.size());
      introduced = true;
      break;
    }
  }
  const std::vector<std::string_view> separators = {"、", "，", ",", "；", ";", "/", "|", "以及", "和", "与", "或", " and ", " or ", "\n"};
  std::vector<std::string> candidates;
  for (std::string& piece : split_any(list, separators)) {
    std::string name = clean_candidate(std::move(piece));
    const size_t length = utf8::code_point_count(name);
    // Counted in code points, so a Han character weighs the same as a letter; longer pieces are
    // taken for prose.
    if (length == 0 || length > 16) continue;
    if (name.find("分类") != std::string::npos || ascii_lower(name).find("classif") != std::string::npos) continue;
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) candidates.push_back(std::move(name));
  }
  // A list is only a list when something introduces it ("分为", "into", a colon).
  if (!introduced || candidates.size() < 2) return {};
  return candidates;
}

// The finest unit wins, so days are tested before months. A bare "日" is no keyword here, since it
// also occurs in "日期".
DateGranularity date_granularity_of_rule(std::string_view rule) {
  const std::string lowered = ascii_lower(rule);
  if (contains_keyword(lowered, "按日") || contains_keyword(lowered, "每天") || contains_keyword(lowered, "day") ||
      contains_keyword(lowered, "daily"))
    return DateGranularity::kDay;
  if (contains_keyword(lowered, "月") || contains_keyword(lowered, "month") || contains_keyword(lowered, "monthly"))
    return DateGranularity::kMonth;
  return DateGranularity::kYear;
}

bool rule_names_file_time(std::string_view rule) {
  const std::string lowered = ascii_lower(rule);
  for (std::string_view word : {"修改", "创建", "modified", "modification", "created", "creation"})
    if (contains_keyword(lowered, word)) return true;
  return false;
}

}  // namespace builtin_model
