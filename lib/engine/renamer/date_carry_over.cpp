/*
 * Carries the date at the start of an old stem over to a new name that has none. Both texts go
 * through the same pattern search, and the date is copied exactly as it was written.
 */
#include <array>
#include <optional>

#include "lib/engine/renamer/pattern.h"
#include "lib/engine/renamer/renamer.h"

namespace renamer {
namespace {

// YYYY-MM-DD, YYYY_MM_DD, YYYYMMDD, YYYY.MM.DD, tried in this order; no calendar check.
struct DatePatterns {
  std::array<Pattern, 4> forms{Pattern("^(\\d{4}-\\d{2}-\\d{2})"),
                               Pattern("^(\\d{4}_\\d{2}_\\d{2})"), Pattern("^(\\d{8})"),
                               Pattern("^(\\d{4}\\.\\d{2}\\.\\d{2})")};
};

// Compiled on first use and then shared by later calls.
const DatePatterns& date_patterns() {
  static const DatePatterns compiled;
  return compiled;
}

// The result is a view into `text`, so it is valid only as long as that text.
std::optional<std::string_view> leading_date(std::string_view text) {
  for (const Pattern& form : date_patterns().forms) {
    if (auto match = form.match_at(text, 0); match && match->first_group) {
      return text.substr(match->first_group->begin,
                         match->first_group->end - match->first_group->begin);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string apply_date_postprocess(std::string_view new_name, std::string_view original_stem) {
  std::optional<std::string_view> old_date = leading_date(original_stem);
  // A date in the new name wins: 20231201_Budget stays unchanged even if the old stem starts with
  // 2024-01-15.
  if (!old_date || leading_date(new_name)) return std::string(new_name);
  std::string dated(*old_date);
  dated += '-';
  dated += new_name;
  return dated;
}

}  // namespace renamer
