/*
 * Names the language of a text in two passes that share one table. The first pass counts
 * characters per script while collecting the Latin-letter words, and a script with enough
 * characters settles the answer. Otherwise the collected words are matched against each
 * Latin-script language's list of small words, and too few matches give an empty name. A separate
 * check tells from a rule's wording whether it asks for sorting by language at all.
 */
#include "host/builtin_model/content_language.h"

#include <array>
#include <set>
#include <vector>

#include "host/builtin_model/text_tools.h"
#include "lib/common/utf8_text.h"

namespace builtin_model {
namespace {

struct Known {
  std::string_view english, chinese;
  std::vector<std::string_view> words;  // frequent small words, lower case; empty for script-only languages
};

// Index order matters: the script checks below refer to the first six.
const std::vector<Known>& known_languages() {
  // A Latin-script language can be appended with its words alone; a new script also needs a
  // counter, a range check and a later start for the word pass.
  static const std::vector<Known> kKnown = {
      {"Chinese", "中文", {}},
      {"Japanese", "日语", {}},
      {"Korean", "韩语", {}},
      {"Russian", "俄语", {}},
      {"Arabic", "阿拉伯语", {}},
      {"Greek", "希腊语", {}},
      {"English", "英语", {"the", "and", "of", "to", "is", "in", "for", "with", "that", "this", "you", "are", "be", "on"}},
      {"French", "法语", {"le", "la", "les", "des", "du", "et", "est", "une", "pour", "dans", "avec", "sur", "au", "de"}},
      {"German", "德语", {"der", "die", "das", "und", "ist", "nicht", "mit", "von", "den", "ein", "eine", "für", "auf", "zu"}},
      {"Spanish", "西班牙语", {"el", "los", "las", "del", "que", "por", "con", "para", "una", "es", "y", "de", "la"}},
      {"Italian", "意大利语", {"il", "di", "che", "per", "della", "sono", "non", "gli", "una", "con", "del", "e"}},
      {"Portuguese", "葡萄牙语", {"o", "os", "as", "do", "da", "dos", "que", "para", "com", "não", "uma", "em"}},
      {"Dutch", "荷兰语", {"de", "het", "een", "van", "en", "is", "niet", "met", "voor", "op", "zijn"}},
  };
  return kKnown;
}

std::string name_of(size_t index, Language language) {
  const Known& known = known_languages()[index];
  return std::string(language == Language::kEnglish ? known.english : known.chinese);
}

}  // namespace

std::string language_name_of_text(std::string_view text, Language language) {
  // Slots follow the first six table entries, so a winning slot is passed to name_of as it stands.
  std::array<size_t, 6> scripts{};  // Han, kana, Hangul, Cyrillic, Arabic, Greek
  size_t latin = 0;
  std::vector<std::string> words;
  std::u32string word;
  const auto flush = [&] {
    if (!word.empty()) words.push_back(ascii_lower(utf8::to_utf8(word)));
    word.clear();
  };
  for (char32_t c : utf8::to_code_points(utf8::first_code_points(text, 4000))) {
    if (is_han(c)) ++scripts[0];
    else if (c >= 0x3040 && c <= 0x30FF) ++scripts[1];
    else if (c >= 0xAC00 && c <= 0xD7AF) ++scripts[2];
    else if (c >= 0x0400 && c <= 0x04FF) ++scripts[3];
    else if (c >= 0x0600 && c <= 0x06FF) ++scripts[4];
    else if (c >= 0x0370 && c <= 0x03FF) ++scripts[5];
    // The range from 0xC0 takes in accented letters, which keeps "für" and "não" whole; any other
    // character ends the word.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F);
    latin += letter ? 1 : 0;
    if (letter) word.push_back(c);
    else flush();
  }
  // A text that ends in a letter still has its last word pending here.
  flush();
  // Kana beside Han is Japanese; otherwise the script with the most characters wins over Latin.
  if (scripts[1] >= 5) return name_of(1, language);
  size_t best = 0;
  for (size_t i = 1; i < scripts.size(); ++i)
    if (scripts[i] > scripts[best]) best = i;
  // At least four characters, and about a quarter of the Latin count: 10 Han characters win beside
  // 41 Latin letters (20 >= 20) but not beside 42 (20 < 21).
  if (scripts[best] >= 4 && scripts[best] * 2 >= latin / 2) return name_of(best, language);
  size_t best_latin = 0, best_hits = 0;
  for (size_t i = 6; i < known_languages().size(); ++i) {
    const std::set<std::string_view> small(known_languages()[i].words.begin(), known_languages()[i].words.end());
    size_t hits = 0;
    // Repeats count each time.
    for (const std::string& w : words) hits += small.count(w);
    // A tie stays with the earlier entry: "de la" scores two for French and for Spanish, and gives
    // French.
    if (hits > best_hits) {
      best_hits = hits;
      best_latin = i;
    }
  }
  // One small word is too little evidence: "the report" gives an empty name.
  if (best_hits < 2) return {};
  return name_of(best_latin, language);
}

bool rule_sorts_by_language(std::string_view rule) {
  const std::string lowered = ascii_lower(rule);
  for (std::string_view word : {"language", "languages", "语言", "语种", "langue", "sprache", "idioma", "lingua"})
    if (contains_keyword(lowered, word)) return true;
  return false;
}

}  // namespace builtin_model
