#include "host/builtin_model/text_tools.h"

#include <cstdio>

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

}  // namespace builtin_model
