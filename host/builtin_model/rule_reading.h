#pragma once
// What a user's free-words rule asks for: the dimension it sorts by, the category names it
// lists, and how finely it cuts dates.
#include <string>
#include <string_view>
#include <vector>

namespace builtin_model {

// One of "type", "time", "size", "address", "organization", "author", "project",
// "content" or "custom": the dimension whose words come first in the rule.
std::string dimension_of_rule(std::string_view rule);

// Category names the rule lists ("分为工作、学习、生活三类", "into Work, Study and Home");
// empty unless it lists at least two.
std::vector<std::string> categories_named_in_rule(std::string_view rule);

enum class DateGranularity { kYear, kMonth, kDay };
DateGranularity date_granularity_of_rule(std::string_view rule);

// Whether the rule sorts by a file's own time stamps (modified / created) rather than
// dates written in its content.
bool rule_names_file_time(std::string_view rule);

}  // namespace builtin_model
