/*
 * Moves one index in from each end of the text, a whole code point at a time, and returns the view
 * between them without copying.
 */
#include "lib/engine/template_forge/text_trimming.h"

#include "lib/common/utf8_text.h"

namespace template_forge {
namespace {

bool is_unicode_space(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  // Settles the remaining ASCII characters early, before the longer list of comparisons.
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(utf8::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // For text that is all white space, begin has already reached the end, so this loop is skipped
  // and the result is empty.
  while (end > begin) {
    const std::size_t start = utf8::previous_code_point_start(text, end);
    std::size_t at = start;
    if (!is_unicode_space(utf8::next_code_point(text, at))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace template_forge
