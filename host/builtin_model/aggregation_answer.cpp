// Merging category names into at most the given count, by meaning: every name is read as
// one of the expected categories (by name, synonym or the embedding model) and names of one
// category join; while the groups are too many, related categories join in a fixed order
// (pictures, audio and video, finance, legal, documents, ...). Dates join by year. No group
// is ever the catch-all "General": the smallest joins the one closest to it in meaning.
// A category that joined no other keeps its own name.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <optional>
#include <set>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/embedder.h"
#include "host/builtin_model/expected_classifier.h"
#include "host/builtin_model/pattern.h"
#include "host/builtin_model/text_tools.h"

namespace builtin_model {
namespace {

struct Group {
  std::string name;
  std::vector<std::string> members;
  std::set<Expected> kinds;  // the expected categories it holds; empty for other names
  int first_year = 0, last_year = 0;  // the years a time-sorted group spans; 0: not one
};

struct Merge {
  std::vector<Expected> kinds;
  std::string_view english, chinese;
};

// The order in which related categories join when there are too many groups.
const std::vector<Merge>& merges() {
  using E = Expected;
  static const std::vector<Merge> kMerges = {
      {{E::kPhotos, E::kScreenshots, E::kImages}, "Pictures", "图片"},
      {{E::kAudio, E::kVideo}, "Audio & Video", "音频视频"},
      {{E::kInvoices, E::kFinance}, "Finance", "财务票据"},
      {{E::kLegal, E::kRecords}, "Legal & Records", "法律公文"},
      {{E::kDocuments, E::kPapers, E::kPersonal}, "Documents", "文档资料"},
      {{E::kFonts, E::kPhotos, E::kScreenshots, E::kImages}, "Images & Fonts", "图片字体"},
      {{E::kArchives, E::kCode}, "Code & Software", "代码与软件"},
      {{E::kData, E::kInvoices, E::kFinance}, "Finance & Data", "财务数据"},
      {{E::kLegal, E::kRecords, E::kDocuments, E::kPapers, E::kPersonal}, "Documents", "文档资料"},
      {{E::kAudio, E::kVideo, E::kPhotos, E::kScreenshots, E::kImages, E::kFonts}, "Media & Pictures", "影音图片"},
      {{E::kInvoices, E::kFinance, E::kData, E::kLegal, E::kRecords, E::kDocuments, E::kPapers, E::kPersonal},
       "Documents", "文档资料"},
      {{E::kCode, E::kArchives, E::kData}, "Code & Software", "代码与软件"},
  };
  return kMerges;
}

bool takes_part(const Group& group, const Merge& merge) {
  return std::any_of(merge.kinds.begin(), merge.kinds.end(), [&](Expected kind) { return group.kinds.count(kind) > 0; });
}

// Joins every group that holds one of the merge's categories, when at least two do.
bool apply(std::vector<Group>& groups, const Merge& merge, Language language) {
  if (std::count_if(groups.begin(), groups.end(), [&](const Group& g) { return takes_part(g, merge); }) < 2) return false;
  std::vector<Group> result;
  std::optional<size_t> slot;
  for (Group& group : groups) {
    if (!takes_part(group, merge)) {
      result.push_back(std::move(group));
      continue;
    }
    if (!slot) {
      slot = result.size();
      result.push_back({std::string(language == Language::kEnglish ? merge.english : merge.chinese), {}, {}});
    }
    Group& target = result[*slot];
    target.members.insert(target.members.end(), group.members.begin(), group.members.end());
    target.kinds.insert(group.kinds.begin(), group.kinds.end());
  }
  groups = std::move(result);
  return true;
}

// "2023", "2023-05", "2023年05月": the year a time-sorted category stands for.
std::optional<int> year_of(std::string_view name) {
  if (auto date = find_date(name); date && trim(name).size() <= 16) return date->year;
  return std::nullopt;
}

void add_to(std::vector<Group>& groups, const std::string& name, const std::string& member,
            std::optional<Expected> kind) {
  for (Group& group : groups)
    if (group.name == name) {
      group.members.push_back(member);
      if (kind) group.kinds.insert(*kind);
      return;
    }
  Group group{name, {member}, {}};
  if (kind) group.kinds.insert(*kind);
  groups.push_back(std::move(group));
}

// The name of a group of years: "2019", or the span "2018-2020" ("2018-2020年").
std::string years_name(int first, int last, bool english) {
  std::string name = std::to_string(first);
  if (last != first) name += "-" + std::to_string(last);
  return english ? name : name + "年";
}

// The years a group's name stands for: "2019" or a span "2018-2020" (with 年 in Chinese).
std::optional<std::pair<int, int>> years_of_name(std::string_view name, bool english) {
  static const Pattern kYears(R"(^((?:19|20)\d\d)(?:-((?:19|20)\d\d))?(年?)$)");
  const auto match = kYears.search(trim(name));
  if (!match || ((*match)[3].empty() != english)) return std::nullopt;
  const int first = std::stoi((*match)[1]);
  const int last = (*match)[2].empty() ? first : std::stoi((*match)[2]);
  if (last < first) return std::nullopt;
  return std::pair{first, last};
}

// The smallest group joins the group whose name is closest in meaning (the largest when the
// embedding model is missing), under that group's name. Years join only years, and then
// the nearest, under the name of the span they make: a merge never puts a file in a year
// that is not its own.
void join_smallest(std::vector<Group>& groups, bool english) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.members.size() > b.members.size(); });
  // The smallest group that has a peer of its own sort (years for a year, kinds for a kind)
  // joins; only when none has one does a year and a kind meet.
  const auto count_of = [&](bool years) {
    return std::count_if(groups.begin(), groups.end(), [&](const Group& g) { return (g.first_year > 0) == years; });
  };
  size_t leaving = groups.size() - 1;
  for (size_t i = groups.size(); i-- > 0;)
    if (count_of(groups[i].first_year > 0) >= 2) {
      leaving = i;
      break;
    }
  Group last = std::move(groups[leaving]);
  groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(leaving));
  const bool of_years = last.first_year > 0;
  const bool peer_exists = std::any_of(groups.begin(), groups.end(),
                                       [&](const Group& g) { return (g.first_year > 0) == of_years; });
  const auto may_take = [&](const Group& g) { return !peer_exists || (g.first_year > 0) == of_years; };
  size_t target = 0;
  while (target + 1 < groups.size() && !may_take(groups[target])) ++target;
  if (of_years && peer_exists) {
    int best = 1 << 30;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (!may_take(groups[i])) continue;
      const int distance = std::min(std::abs(groups[i].first_year - last.last_year),
                                    std::abs(groups[i].last_year - last.first_year));
      if (distance < best) {
        best = distance;
        target = i;
      }
    }
  } else if (const Embedder* embedder = Embedder::shared()) {
    const Vector of_last = embedder->embed(last.name);
    float best = -1;
    for (size_t i = 0; i < groups.size(); ++i) {
      if (!may_take(groups[i])) continue;
      const float score = similarity(of_last, embedder->embed_remembered({groups[i].name}).front());
      if (score > best) {
        best = score;
        target = i;
      }
    }
  }
  Group& other = groups[target];
  other.members.insert(other.members.end(), last.members.begin(), last.members.end());
  other.kinds.insert(last.kinds.begin(), last.kinds.end());
  if (of_years && other.first_year > 0) {
    other.first_year = std::min(other.first_year, last.first_year);
    other.last_year = std::max(other.last_year, last.last_year);
    other.name = years_name(other.first_year, other.last_year, english);
  }
}

}  // namespace

std::string answer_aggregation(const PromptFacts& facts) {
  const bool english = facts.language == Language::kEnglish;
  const size_t limit = static_cast<size_t>(std::max(1, facts.max_count));
  std::vector<std::string> names;
  for (const std::string& name : facts.categories)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);

  std::vector<Group> groups;
  for (const std::string& name : names) {
    // A date names a time, not a kind of file.
    std::optional<Expected> kind = year_of(name) ? std::nullopt : category_of_name(name);
    // English answers carry English names only: a Chinese name joins the category it reads as.
    if (!kind && english && has_han(name)) kind = classify_file(name, "", "").category;
    if (kind) add_to(groups, expected_name(*kind, facts.language), name, kind);
    else add_to(groups, name, name, std::nullopt);
  }
  for (const Merge& merge : merges()) {
    if (groups.size() <= limit) break;
    apply(groups, merge, facts.language);
  }
  if (groups.size() > limit) {
    // Months and days of a time-sorted folder join into their years.
    std::vector<Group> by_year;
    for (Group& group : groups) {
      // A span of years ("2019-2025") is one group already; a month or a day joins its year.
      const auto span = years_of_name(group.name, english);
      const bool is_span = span && span->first != span->second;
      const std::optional<int> year = group.kinds.empty() && !is_span ? year_of(group.name) : std::nullopt;
      if (!year) {
        by_year.push_back(std::move(group));
        continue;
      }
      const std::string name = years_name(*year, *year, english);
      for (const std::string& member : group.members) add_to(by_year, name, member, std::nullopt);
      for (Group& made : by_year)
        if (made.name == name) made.first_year = made.last_year = *year;
    }
    groups = std::move(by_year);
  }
  for (Group& group : groups)
    if (group.kinds.empty() && group.first_year == 0)
      if (const auto span = years_of_name(group.name, english)) std::tie(group.first_year, group.last_year) = *span;
  // One folder for files of every kind says so, rather than naming them all after the largest kind.
  if (limit == 1 && groups.size() > 1) {
    Group all{english ? "All Files" : "全部文件", {}, {}};
    for (Group& group : groups) all.members.insert(all.members.end(), group.members.begin(), group.members.end());
    groups = {std::move(all)};
  }
  while (groups.size() > limit) join_smallest(groups, english);
  // A category that joined no other keeps its own name: "Recipes" alone stays "Recipes"; a
  // group of one kind with one name a person gave ("Manuals" holding "Documents") keeps that
  // name rather than the standard one.
  for (Group& group : groups) {
    if (group.members.size() == 1 && !(english && has_han(group.members.front()))) {
      group.name = group.members.front();
      continue;
    }
    if (group.kinds.size() != 1 || group.name != expected_name(*group.kinds.begin(), facts.language)) continue;
    const Expected kind = *group.kinds.begin();
    std::vector<std::string> own;  // names a person gave, not the standard ones
    for (const std::string& member : group.members)
      if (member != expected_name(kind, Language::kEnglish) && member != expected_name(kind, Language::kChinese) &&
          !(english && has_han(member)))
        own.push_back(member);
    if (own.size() == 1) group.name = own.front();
  }
  nlohmann::json plan = nlohmann::json::object();
  for (const Group& group : groups) plan[group.name] = group.members;
  return json_answer({{"aggregation_plan", plan}});
}

std::string answer_unknown(const PromptFacts& facts) {
  if (trim(facts.content) == "ping") return "pong";
  if (facts.language == Language::kEnglish)
    return "This is the built-in rules engine of the file organiser. It answers the organiser's own requests "
           "(classification, renaming, matching, rule refinement, aggregation) and nothing else.";
  return "这是文件整理工具内置的规则引擎，只回答本工具自己的请求（分类、重命名、匹配、规则完善、分类聚合）。";
}

}  // namespace builtin_model
