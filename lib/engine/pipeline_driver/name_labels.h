#pragma once
// Cleaning a name the model proposed: the labels a model puts in front of its answer
// ("文件名：", "Filename: ") go. Plain C++; header-only; safe to call from any thread.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "lib/common/utf8_text.h"

namespace pipeline_driver {

namespace name_labels {

// Letter case is ignored as the interpreter's case-insensitive matching does for the letters
// of the labels: ASCII pairs, and "i" also matches the Turkish dotted and dotless forms.
inline bool same_letter_ignoring_case(char32_t label_char, char32_t c) {
  if (c == label_char) return true;
  if (label_char >= 'a' && label_char <= 'z') {
    if (c == label_char - 'a' + 'A') return true;
    if (label_char == 'i') return c == 0x130 || c == 0x131;
  }
  return false;
}

// The length of "label, colon of either width, white space" at the start of text, or 0.
inline size_t leading_label_length(std::string_view text, std::u32string_view label) {
  size_t pos = 0;
  for (char32_t label_char : label) {
    if (pos >= text.size()) return 0;
    if (!same_letter_ignoring_case(label_char, utf8::next_code_point(text, pos))) return 0;
  }
  if (pos >= text.size()) return 0;
  const char32_t colon = utf8::next_code_point(text, pos);
  if (colon != U':' && colon != U'：') return 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!utf8::is_python_space(utf8::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

// Labels in the order they are removed; the Latin ones are written in lower case.
inline constexpr std::array<std::u32string_view, 6> kLeading = {
    U"文件名", U"新文件名", U"输出", U"filename", U"output", U"name"};
inline constexpr std::array<std::string_view, 2> kInner = {"文件名：", "文件名:"};

}  // namespace name_labels

// Removes, in a fixed order and each at most once, the leading labels 文件名, 新文件名, 输出,
// Filename, Output and Name (letter case ignored) followed by a colon of either width and
// white space. A "文件名:" label still present further in leaves only the text after its last
// occurrence. The result has white space stripped from both ends. Input and output are UTF-8.
inline std::string strip_name_labels(std::string_view proposed_name) {
  std::string_view name = proposed_name;
  for (std::u32string_view label : name_labels::kLeading) {
    name.remove_prefix(name_labels::leading_label_length(name, label));
  }
  // A label further in: only the piece after its last occurrence is kept. Matches of the
  // label cannot overlap, so the last match is where the last occurrence of either form is.
  size_t piece_start = 0;
  for (std::string_view label : name_labels::kInner) {
    const size_t at = name.rfind(label);
    if (at != std::string_view::npos) piece_start = std::max(piece_start, at + label.size());
  }
  return std::string(utf8::strip_python_space(name.substr(piece_start)));
}

}  // namespace pipeline_driver
