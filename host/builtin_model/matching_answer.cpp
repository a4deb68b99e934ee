// Matching one file to the best-overlapping name of a given list.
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

double overlap_score(const std::string& category, std::string_view lowered_text,
                     const std::set<std::string>& text_pieces, int text_standard) {
  if (trim(category).empty()) return 0;
  if (contains_keyword(lowered_text, ascii_lower(trim(category))))
    return 10.0 + static_cast<double>(utf8::code_point_count(category)) / 100;
  const std::set<std::string> name_pieces = pieces_of(category);
  double score = 0;
  if (!name_pieces.empty()) {
    size_t shared = 0;
    for (const std::string& piece : name_pieces) shared += text_pieces.count(piece);
    score = 3.0 * static_cast<double>(shared) / static_cast<double>(name_pieces.size());
  }
  // A category name that points to the same standard category as the text.
  int name_standard = standard_category_index(category);
  if (name_standard < 0) name_standard = guess_standard_category(category, "", "").index;
  if (text_standard >= 0 && name_standard == text_standard) score += 1.0;
  return score;
}

}  // namespace

std::string answer_match(const PromptFacts& facts) {
  const std::string no_match = facts.language == Language::kEnglish ? "No Match" : "未匹配";
  const std::string text = facts.content + "\n" + facts.filename;
  const std::string lowered_text = ascii_lower(text);
  const std::set<std::string> text_pieces = pieces_of(text);
  const CategoryGuess guess = guess_standard_category(facts.filename, extension_of(facts.filename), facts.content);
  const int text_standard = guess.score >= 2 ? guess.index : -1;
  double best_score = 0;
  const std::string* best = nullptr;
  for (const std::string& category : facts.categories) {
    const double score = overlap_score(category, lowered_text, text_pieces, text_standard);
    if (score > best_score) {
      best_score = score;
      best = &category;
    }
  }
  // A listed name the file's own text or name spells out is the surest match.
  constexpr double kNamedInText = 10.0;
  if (best != nullptr && best_score >= kNamedInText) return *best;
  // Then a name that means the file's category, in either language ("票据" for a receipt).
  const ExpectedGuess kind = classify_file(facts.filename, extension_of(facts.filename), facts.content);
  if (auto meaning = name_meaning(kind.category, facts.categories)) return *meaning;
  constexpr double kEnoughOverlap = 1.0;
  if (best == nullptr || best_score < kEnoughOverlap) return no_match;
  return *best;
}

}  // namespace builtin_model
