// Merging category names into at most the given count: names that point to the same
// standard category join it; when groups remain too many, the smallest are folded together.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/text_tools.h"

namespace builtin_model {
namespace {

struct Group {
  std::string name;
  std::vector<std::string> members;
  int standard_index = -1;  // the standard category the group is, or -1
};

// Broader families of the ten standard categories, in their order: related categories
// share one group before any is folded into the general one.
struct Family {
  std::string_view chinese, english;
};
constexpr Family kFamilies[] = {{"工作商务", "Work & Business"}, {"学习技术", "Learning & Tech"},
                                {"影音设计", "Media & Design"}, {"个人文件", "Personal Files"}};
constexpr int kFamilyOfStandard[kStandardCategoryCount] = {0, 0, 1, 2, 2, 1, 3, 0, 0, 2};

// The groups with every standard category of `family` joined into one group named after it.
std::vector<Group> merged_family(const std::vector<Group>& groups, int family, Language language) {
  std::vector<Group> merged;
  int slot = -1;
  for (const Group& group : groups) {
    if (group.standard_index < 0 || kFamilyOfStandard[group.standard_index] != family) {
      merged.push_back(group);
      continue;
    }
    if (slot < 0) {
      slot = static_cast<int>(merged.size());
      merged.push_back({std::string(language == Language::kEnglish ? kFamilies[family].english : kFamilies[family].chinese), {}});
    }
    Group& target = merged[static_cast<size_t>(slot)];
    target.members.insert(target.members.end(), group.members.begin(), group.members.end());
  }
  return merged;
}

// Joins related standard categories, the smallest family first, until the groups fit.
std::vector<Group> merged_by_family(std::vector<Group> groups, size_t limit, Language language) {
  while (groups.size() > limit) {
    int family_size[std::size(kFamilies)] = {0, 0, 0, 0};
    for (const Group& group : groups)
      if (group.standard_index >= 0) ++family_size[kFamilyOfStandard[group.standard_index]];
    int smallest = -1;
    for (int family = 0; family < static_cast<int>(std::size(kFamilies)); ++family)
      if (family_size[family] >= 2 && (smallest < 0 || family_size[family] < family_size[smallest])) smallest = family;
    if (smallest < 0) break;
    groups = merged_family(groups, smallest, language);
  }
  return groups;
}

}  // namespace

std::string answer_aggregation(const PromptFacts& facts) {
  const bool english = facts.language == Language::kEnglish;
  const size_t limit = static_cast<size_t>(std::max(1, facts.max_count));
  std::vector<std::string> names;
  for (const std::string& name : facts.categories)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);

  std::vector<Group> groups;
  auto add_to = [&](const std::string& group_name, const std::string& member, int standard_index = -1) {
    for (Group& group : groups)
      if (group.name == group_name) {
        group.members.push_back(member);
        return;
      }
    groups.push_back({group_name, {member}, standard_index});
  };
  const std::string general = english ? "General" : "综合资料";
  for (const std::string& name : names) {
    int index = standard_category_index(name);
    if (index < 0) {
      const CategoryGuess guess = guess_standard_category(name, extension_of(name), "");
      if (guess.score >= 2) index = guess.index;
    }
    if (index >= 0) add_to(standard_category_name(index, facts.language), name, index);
    else if (english && has_han(name)) add_to(general, name);  // English answers use English names only
    else add_to(name, name);
  }
  groups = merged_by_family(std::move(groups), limit, facts.language);
  if (groups.size() > limit) {
    // Keep the largest groups; fold the rest into one broad group.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.members.size() > b.members.size(); });
    Group folded{limit == 1 ? groups.front().name : general, {}};
    const size_t kept = limit == 1 ? 0 : limit - 1;
    for (size_t i = kept; i < groups.size(); ++i)
      folded.members.insert(folded.members.end(), groups[i].members.begin(), groups[i].members.end());
    groups.resize(kept);
    // The broad group may share its name with a kept one: merge instead of repeating a key.
    auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.name == folded.name; });
    if (same != groups.end()) same->members.insert(same->members.end(), folded.members.begin(), folded.members.end());
    else groups.push_back(std::move(folded));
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
