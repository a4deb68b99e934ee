/*
 * Decodes UTF-8 by hand so that counting, cutting and trimming agree on where a character starts.
 * DecodeAt is the one place that decides this, and the three public functions step by the length
 * it returns. That length is at least one, so the loops always advance. The returned views point
 * into the caller's text.
 */
#include "lib/engine/template_forge/utf8_text.h"

namespace template_forge {
namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence that a lead byte announces; 1 for a stray or invalid byte.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to 1 like continuation
  // bytes.
  if (lead >= 0xC2) return 2;
  return 1;
}

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the character starting at `pos`; an invalid sequence yields U+FFFD over one byte.
Decoded DecodeAt(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = SequenceLength(lead);
  if (length == 1) {
    return {lead < 0x80 ? char32_t{lead} : char32_t{0xFFFD}, 1};
  }
  // A sequence cut off by the end of the text gives up only its lead byte. The rest is decoded
  // separately, so the first two bytes of a three-byte character count as 2.
  if (pos + length > text.size()) return {0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte. For 合 (E5 90 88) the length is 3 and the
  // mask 0x0F, giving 5, then 0x150, then 0x5408.
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!IsContinuationByte(byte)) return {0xFFFD, 1};
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {code_point, length};
}

// Start of the character that ends just before `end` (end > 0).
std::size_t StartOfCharacterBefore(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // A character is at most four bytes long.
  while (start > 0 && end - start < 4 && IsContinuationByte(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  // The walk back may have crossed stray continuation bytes. In "a\x80" it reaches 'a', whose
  // length 1 is not 2, so the last byte stands alone.
  if (DecodeAt(text, start).length != end - start) return end - 1;
  return start;
}

bool IsUnicodeSpace(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t CountCodePoints(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += DecodeAt(text, pos).length) ++count;
  return count;
}

// A limit of 0 gives an empty view, and a limit beyond the text's length gives the whole text.
std::string_view PrefixOfCodePoints(std::string_view text, std::size_t max_code_points) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < max_code_points && pos < text.size(); ++taken) {
    pos += DecodeAt(text, pos).length;
  }
  return text.substr(0, pos);
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = DecodeAt(text, begin);
    if (!IsUnicodeSpace(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  // The condition also guarantees the end > 0 that StartOfCharacterBefore needs.
  while (end > begin) {
    const std::size_t start = StartOfCharacterBefore(text, end);
    if (!IsUnicodeSpace(DecodeAt(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace template_forge
