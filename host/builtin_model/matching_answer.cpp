// Matching one file to the listed folder that means its kind.
#include <algorithm>
#include <set>

#include "host/builtin_model/answers.h"
#include "host/builtin_model/category_rules.h"
#include "host/builtin_model/expected_classifier.h"
#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

// Words of a Latin text and two-character pieces of a Han text, lower case.
std::set<std::string> pieces_of(std::string_view text) {
  std::set<std::string> pieces;
  const std::u32string points = utf8::to_code_points(ascii_lower(text));
  std::u32string word;
  auto flush = [&] {
    if (word.size() >= 2) pieces.insert(utf8::to_utf8(word));
    word.clear();
  };
  for (size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (is_ascii_alnum(c)) {
      word.push_back(c);
      continue;
    }
    flush();
    if (is_han(c)) {
      if (i + 1 < points.size() && is_han(points[i + 1])) pieces.insert(utf8::to_utf8(points.substr(i, 2)));
      else if (i == 0 || !is_han(points[i - 1])) pieces.insert(utf8::to_utf8(points.substr(i, 1)));
    }
  }
  flush();
  return pieces;
}

}  // namespace

std::string answer_match(const PromptFacts& facts) {
  const std::string no_match = facts.language == Language::kEnglish ? "No Match" : "未匹配";
  // The file's kind decides, as it would without the list: then the listed folder that means
  // that kind, in either language ("Bills" for a receipt, "图片" for a photo). Words its text
  // happens to hold ("free software" in a licence) are no evidence of its kind.
  // A file with no text is shown by its name alone, in the text's place.
  std::string filename = facts.filename, content = facts.content;
  const std::string line = trim(content);
  if (filename.empty() && line.find_first_of("\n\t") == std::string::npos && utf8::code_point_count(line) <= 255 &&
      (!extension_of(line).empty() || line.find(' ') == std::string::npos)) {
    filename = line;
    content.clear();
  }
  const ExpectedGuess kind = classify_file(filename, extension_of(filename), content);
  if (auto meaning = name_meaning(kind.category, facts.categories)) return *meaning;
  // A listed name its own file name spells out ("Taxes" for taxes_2023.pdf).
  const std::set<std::string> name_pieces = pieces_of(filename);
  for (const std::string& category : facts.categories) {
    const std::set<std::string> pieces = pieces_of(category);
    if (!pieces.empty() && std::all_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
          return name_pieces.count(piece) > 0;
        }))
      return category;
  }
  // A listed name its opening words spell out ("Meetings" for "weekly team meeting minutes").
  const std::string opening = ascii_lower(utf8::first_code_points(content, 200));
  for (const std::string& category : facts.categories) {
    const std::string lowered = ascii_lower(trim(category));
    if (lowered.empty()) continue;
    if (contains_keyword(opening, lowered) ||
        (lowered.size() > 4 && lowered.back() == 's' && contains_keyword(opening, lowered.substr(0, lowered.size() - 1))))
      return category;
  }
  return no_match;
}

}  // namespace builtin_model
