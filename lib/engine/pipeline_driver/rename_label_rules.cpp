#include "lib/engine/pipeline_driver/rename_label_rules.h"

#include <algorithm>
#include <array>

namespace pipeline_driver {
namespace {

// The interpreter's white space for text (what str.isspace() accepts and \s matches).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at text[pos]; returns its length in bytes, 0 if invalid.
size_t decode_at(std::string_view text, size_t pos, char32_t& out) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                      : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || pos + length > text.size()) return 0;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  out = value;
  return length;
}

// Byte length of the code point that ends at text[end - 1], 0 if invalid.
size_t decode_before(std::string_view text, size_t end, char32_t& out) {
  size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  const size_t length = decode_at(text, start, out);
  return start + length == end ? length : 0;
}

// Letter case is ignored as the interpreter's case-insensitive matching does for the letters
// of the labels: ASCII pairs, and "i" also matches the Turkish dotted and dotless forms.
bool same_letter_ignoring_case(char32_t label_char, char32_t c) {
  if (c == label_char) return true;
  if (label_char >= 'a' && label_char <= 'z') {
    if (c == label_char - 'a' + 'A') return true;
    if (label_char == 'i') return c == 0x130 || c == 0x131;
  }
  return false;
}

// The length of "label, colon of either width, white space" at the start of text, or 0.
size_t leading_label_length(std::string_view text, std::u32string_view label) {
  size_t pos = 0;
  char32_t c = 0;
  for (char32_t label_char : label) {
    const size_t length = pos < text.size() ? decode_at(text, pos, c) : 0;
    if (length == 0 || !same_letter_ignoring_case(label_char, c)) return 0;
    pos += length;
  }
  const size_t colon_length = pos < text.size() ? decode_at(text, pos, c) : 0;
  if (colon_length == 0 || (c != U':' && c != U'：')) return 0;
  pos += colon_length;
  while (pos < text.size()) {
    const size_t length = decode_at(text, pos, c);
    if (length == 0 || !is_white_space(c)) break;
    pos += length;
  }
  return pos;
}

// Labels in the order they are removed; the Latin ones are written in lower case.
constexpr std::array<std::u32string_view, 6> kLeadingLabels = {
    U"文件名", U"新文件名", U"输出", U"filename", U"output", U"name"};
constexpr std::array<std::string_view, 2> kInnerLabels = {"文件名：", "文件名:"};

}  // namespace

std::string strip_white_space(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  char32_t c = 0;
  while (begin < end) {
    const size_t length = decode_at(text, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  while (end > begin) {
    const size_t length = decode_before(text, end, c);
    if (length == 0 || !is_white_space(c)) break;
    end -= length;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string strip_name_labels(std::string_view proposed_name) {
  std::string_view name = proposed_name;
  for (std::u32string_view label : kLeadingLabels) name.remove_prefix(leading_label_length(name, label));
  // A label further in: only the piece after its last occurrence is kept. Matches of the
  // label cannot overlap, so the last match is where the last occurrence of either form is.
  size_t piece_start = 0;
  for (std::string_view label : kInnerLabels) {
    const size_t at = name.rfind(label);
    if (at != std::string_view::npos) piece_start = std::max(piece_start, at + label.size());
  }
  return strip_white_space(name.substr(piece_start));
}

}  // namespace pipeline_driver
