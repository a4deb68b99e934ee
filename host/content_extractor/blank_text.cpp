/*
 * Tests text for ASCII white space byte by byte, and drops runs of spaces between CJK characters
 * by decoding to code points and re-encoding what stays.
 */
#include "host/content_extractor/blank_text.h"

#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

// Hangul syllables lie outside these ranges, so the spaces between Korean words survive.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) ||   // radicals
         (c >= 0x3000 && c <= 0x303F) ||   // CJK punctuation
         (c >= 0x3040 && c <= 0x30FF) ||   // kana
         (c >= 0x3400 && c <= 0x4DBF) ||   // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||   // unified ideographs
         (c >= 0xF900 && c <= 0xFAFF) ||   // compatibility ideographs
         (c >= 0xFF00 && c <= 0xFFEF) ||   // full-width forms and punctuation
         (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

}  // namespace

// A multi-byte space such as U+3000 counts as content here.
bool is_blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::string remove_blanks_between_cjk(std::string_view text) {
  const std::u32string points = utf8::to_code_points(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U' ' && !out.empty()) {
      std::size_t end = i;
      while (end < points.size() && points[end] == U' ') ++end;
      // When a run is kept, its later spaces follow a space, which is not CJK, so they are copied
      // too.
      if (end < points.size() && i > 0 && is_cjk(points[i - 1]) && is_cjk(points[end])) {
        // With spaces at 1 and 2, end is 3 and i becomes 2; the loop's ++i then lands on the
        // character at 3.
        i = end - 1;
        continue;
      }
    }
    utf8::append_utf8(out, points[i]);
  }
  return out;
}

}  // namespace content_extraction
