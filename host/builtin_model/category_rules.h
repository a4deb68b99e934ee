#pragma once
// The rules model's knowledge: the ten standard categories, which words and extensions
// point to each, file-type families, and the dates and names that custom rules sort by.
#include <optional>
#include <string>
#include <string_view>

#include "host/builtin_model/prompt_reader.h"

namespace builtin_model {

inline constexpr int kStandardCategoryCount = 10;

// Name of standard category `index` (0..9) in `language`.
std::string standard_category_name(int index, Language language);
// The index of a standard category name in either language, or -1.
int standard_category_index(std::string_view name);

struct CategoryGuess {
  int index = -1;      // best standard category; -1 when nothing pointed anywhere
  int score = 0;       // evidence for it
  int runner_up = 0;   // evidence for the next best
  std::string subcategory_chinese, subcategory_english;  // the strongest clue's label
};

// Weighs the extension, keywords of the file name (strong) and of the content (weak).
CategoryGuess guess_standard_category(std::string_view filename, std::string_view extension, std::string_view content);

// A confidence in [0.6, 0.95] from how clearly the guess won.
double confidence_of(const CategoryGuess& guess);

struct TypeFamily {
  std::string name;         // "PDF文档" / "PDF"; every extension belongs to exactly one family
  std::string subcategory;  // the extension in upper case without its dot
};
TypeFamily type_family(std::string_view extension, Language language);

struct FoundDate {
  int year = 0;
  int month = 0;  // 0: not known
  int day = 0;    // 0: not known
};
// The first plausible date (years 1970..2099) in the text.
std::optional<FoundDate> find_date(std::string_view text);

// Named things a custom rule may sort by; empty when none is found.
std::string find_organization(std::string_view text);
std::string find_author(std::string_view text);
std::string find_project(std::string_view text);
std::string find_location(std::string_view text);
// The word a project's files share at the start of their names ("weather_main.py" ->
// "Weather"); empty when the name opens with generic words only (IMG, scan, report, 2024).
std::string find_project_in_name(std::string_view filename);
std::string find_title_field(std::string_view text);  // "标题：x" / "Title: x"

}  // namespace builtin_model
