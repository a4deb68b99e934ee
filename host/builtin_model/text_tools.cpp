#include "host/builtin_model/text_tools.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "lib/common/utf8_text.h"

namespace builtin_model {

bool is_han(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0xF900 && c <= 0xFAFF);
}

bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool has_han(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (is_han(utf8::next_code_point(text, pos))) return true;
  return false;
}

std::string trim(std::string_view text) { return std::string(utf8::strip_python_space(text)); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Word boundaries are between letters only, so "lecture3" still holds "lecture".
bool is_letter_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool keyword_is_ascii_word(std::string_view keyword) {
  return !keyword.empty() && is_word_byte(keyword.front()) && is_word_byte(keyword.back());
}

}  // namespace

std::size_t count_keyword(std::string_view lowered_text, std::string_view keyword, std::size_t limit) {
  if (keyword.empty()) return 0;
  const bool whole_word = keyword_is_ascii_word(keyword);
  std::size_t found = 0;
  for (size_t at = lowered_text.find(keyword); at != std::string_view::npos && found < limit;
       at = lowered_text.find(keyword, at + 1)) {
    if (whole_word) {
      const bool left_ok = at == 0 || !is_letter_byte(lowered_text[at - 1]);
      const size_t after = at + keyword.size();
      // A plural "s" still counts as the word.
      const bool right_ok = after >= lowered_text.size() || !is_letter_byte(lowered_text[after]) ||
                            (lowered_text[after] == 's' &&
                             (after + 1 >= lowered_text.size() || !is_letter_byte(lowered_text[after + 1])));
      if (!left_ok || !right_ok) continue;
    }
    ++found;
  }
  return found;
}

bool contains_keyword(std::string_view lowered_text, std::string_view keyword) {
  return count_keyword(lowered_text, keyword, 1) > 0;
}

std::vector<std::string> split_any(std::string_view text, const std::vector<std::string_view>& separators) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    size_t matched = 0;
    if (i < text.size()) {
      for (std::string_view separator : separators)
        if (!separator.empty() && text.substr(i).starts_with(separator)) {
          matched = separator.size();
          break;
        }
    }
    if (i == text.size() || matched > 0) {
      std::string piece = trim(text.substr(start, i - start));
      if (!piece.empty()) pieces.push_back(std::move(piece));
      if (i == text.size()) break;
      i += matched;
      start = i;
    } else {
      ++i;
    }
  }
  return pieces;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string_view line = text.substr(start, i - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.emplace_back(line);
      start = i + 1;
    }
  }
  return lines;
}

std::string two_digits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

namespace {

bool is_vowel(char32_t c) {
  return std::u32string_view(U"aeiouyAEIOUYàâäéèêëîïôöùûüáíóúñåæøÀÂÄÉÈÊËÎÏÔÖÙÛÜÁÍÓÚ").find(c) != std::u32string_view::npos;
}

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F); }
bool is_upper(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE); }

// "Invoice", "total", "HTTP": four or more letters only, a vowel, lower case, capitalised
// or all capitals, no letter three times running ("aaa" is what OCR makes of texture).
bool is_word_like(const std::u32string& token) {
  if (token.size() < 4 || token.size() > 20) return false;
  for (size_t i = 2; i < token.size(); ++i)
    if (token[i] == token[i - 1] && token[i] == token[i - 2]) return false;
  bool vowel = false;
  size_t capitals = 0;
  for (char32_t c : token) {
    if (!is_letter(c)) return false;
    vowel = vowel || is_vowel(c);
    capitals += is_upper(c) ? 1 : 0;
  }
  const bool one_case = capitals == 0 || capitals == token.size() || (capitals == 1 && is_upper(token[0]));
  return vowel && one_case;
}

// Words that make up a large share of any running text in English, French, German, Spanish
// and Italian, and only a small share of OCR noise.
bool is_common_word(const std::u32string& token) {
  static const std::set<std::string> kWords = {
      "the", "and", "of", "to", "in", "is", "for", "on", "with", "by", "at", "from", "this", "that", "it", "as", "be",
      "are", "was", "or", "an", "not", "your", "you", "we", "our", "all", "will", "can", "has", "have", "please", "if",
      "no", "new", "more", "which", "there", "their", "been", "into", "le", "la", "les", "de", "des", "du", "et", "en",
      "un", "une", "pour", "par", "sur", "au", "aux", "est", "dans", "avec", "ne", "pas", "der", "die", "das", "und",
      "den", "dem", "ein", "eine", "mit", "von", "zu", "im", "ist", "für", "auf", "nicht", "sie", "el", "los", "las",
      "del", "y", "que", "por", "con", "para", "una", "es", "il", "di", "che", "per", "della", "sono", "non"};
  return kWords.count(ascii_lower(utf8::to_utf8(token))) > 0;
}

}  // namespace

bool reads_as_language(std::string_view text) {
  size_t han_runs = 0, han_run = 0, han = 0, letters = 0, tokens = 0, words = 0, common = 0;
  std::u32string token;
  // Numbers and amounts are neither words nor noise; only pieces with letters count.
  auto flush = [&] {
    if (std::any_of(token.begin(), token.end(), is_letter)) {
      ++tokens;
      const bool small_word = is_common_word(token);
      words += small_word || is_word_like(token) ? 1 : 0;
      common += small_word ? 1 : 0;
    }
    token.clear();
  };
  // Punctuation that sticks to words ("total:", "(VAT)") does not make them noise.
  for (char32_t c : utf8::to_code_points(utf8::first_code_points(text, 3000))) {
    han_run = is_han(c) ? han_run + 1 : 0;
    han += is_han(c) ? 1 : 0;
    letters += is_letter(c) ? 1 : 0;
    if (han_run == 2) ++han_runs;  // lone Han characters are what OCR makes of specks
    if (utf8::is_python_space(c)) flush();
    else if (!(c == ',' || c == '.' || c == ':' || c == ';' || c == '(' || c == ')' || c == '!' || c == '?')) token.push_back(c);
  }
  flush();
  // Chinese text reads by its Han phrases, unless Latin letters outnumber them (a page
  // OCR'd into noise picks up stray Han characters as well).
  if (han_runs >= 2 && han * 2 >= letters) return true;
  // OCR noise of photos reads as 28-38% words; letters, invoices, manuals and code as 45-90%.
  // A long text must carry some of a language's small words as well; a short one (a
  // window title, a receipt's lines) need not.
  constexpr size_t kShortText = 30;
  if (words < 3) return false;
  if (tokens <= kShortText) return words * 100 >= 40 * tokens;
  return words * 100 >= 45 * tokens && common * 100 >= 3 * tokens;
}

}  // namespace builtin_model
