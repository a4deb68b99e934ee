/*
 * Decodes, measures, cuts and repairs UTF-8 held in plain byte strings. Two readings exist side by
 * side. next_code_point is lenient, looking only at the shape of a sequence, and drives counting,
 * cutting, stripping and conversion. check_sequence is strict and drives valid_utf8_prefix, on
 * which replace_invalid_utf8 is built. They can disagree: ED A0 80 is one character to the first
 * and three bad bytes to the second.
 */
#include "lib/common/utf8_text.h"

namespace utf8 {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the sequence that a lead byte announces; 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 are left out because they could only spell values below 0x80 in two bytes. Leads
  // above F4 would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the second byte is allowed after lead in well-formed UTF-8 (rules out overlongs,
// surrogates and code points above U+10FFFF); later bytes only need the 10xxxxxx form.
bool second_byte_allowed(unsigned char lead, unsigned char second) {
  if (!is_continuation(second)) return false;
  // Each limit sits at the edge of a range: E0 A0 starts at U+0800, the first value that needs
  // three bytes, ED A0 would start the surrogates at U+D800, F0 90 starts at U+10000, and F4 90
  // would be U+110000.
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second <= 0x8F;
  return true;
}

// Checks the bytes present of the sequence at pos; returns its full length when it is
// well-formed and complete, 0 otherwise. cut_short reports a well-formed but cut sequence.
std::size_t check_sequence(std::string_view bytes, std::size_t pos, bool& cut_short) {
  cut_short = false;
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  const std::size_t length = sequence_length(lead);
  if (length <= 1) return length;
  const std::size_t available = bytes.size() - pos;
  for (std::size_t i = 1; i < length; ++i) {
    // Reached only when every byte present has passed, so E5 91 counts as cut short, while E5 41
    // fails on its second byte and does not.
    if (i >= available) {
      cut_short = true;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(bytes[pos + i]);
    if (!(i == 1 ? second_byte_allowed(lead, byte) : is_continuation(byte))) return 0;
  }
  return length;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  const std::size_t length = sequence_length(lead);
  if (length == 1) {
    ++pos;
    return lead;
  }
  // The length is tested before any later byte is read. Only the lead is skipped, so what follows
  // is decoded afresh: E5 61 gives U+FFFD, then 'a'.
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  // The shift leaves just the payload bits of the lead: 5, 4 or 3 bits for lengths 2, 3 and 4. E6
  // 8A A5 starts with 6, becomes 0x18A, then 0x62A5.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(byte)) {
      ++pos;
      return U'\uFFFD';
    }
    value = (value << 6) | (byte & 0x3F);
  }
  pos += length;
  return value;
}

std::size_t previous_code_point_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // A character is at most four bytes long.
  while (start > 0 && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  std::size_t decoded_end = start;
  next_code_point(text, decoded_end);
  // Decoding forward from the candidate confirms it. In 61 80 the walk back reaches 'a', but that
  // character ends at 1, not 2, so the stray 80 stands alone.
  return decoded_end == end ? start : end - 1;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); next_code_point(text, pos)) ++count;
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < max_code_points && pos < text.size(); ++taken) {
    next_code_point(text, pos);
  }
  // The result points into the caller's bytes, which must outlive it.
  return text.substr(0, pos);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Surrogates are not refused here, so U+DCFF becomes ED B3 BF, and next_code_point reads it
    // back unchanged.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_python_space(char32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) return true;
  // Lets ordinary ASCII leave before the long list of rarer spaces.
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip_python_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_python_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at begin keeps the two scans from crossing, so text of nothing but white space gives
  // an empty view. A malformed byte reads as U+FFFD, which is no space and ends either scan.
  while (end > begin) {
    const std::size_t start = previous_code_point_start(text, end);
    std::size_t at = start;
    if (!is_python_space(next_code_point(text, at))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::u32string to_code_points(std::string_view text) {
  std::u32string points;
  // A character takes at least one byte, so this is an upper bound and the string never has to
  // grow.
  points.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) points.push_back(next_code_point(text, pos));
  return points;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t pos = 0;
  bool cut_short = false;
  while (pos < bytes.size()) {
    const std::size_t length = check_sequence(bytes, pos, cut_short);
    if (length == 0) break;
    pos += length;
  }
  return pos;
}

bool is_truncated_utf8_sequence(std::string_view tail) {
  // Four bytes are the longest sequence, so a tail that long cannot be merely unfinished. The tail
  // must begin at the lead byte, as the rest after valid_utf8_prefix does.
  if (tail.empty() || tail.size() >= 4) return false;
  bool cut_short = false;
  return check_sequence(tail, 0, cut_short) == 0 && cut_short;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = valid_utf8_prefix(text);
    out.append(text.substr(0, valid));
    // Leaving here also guarantees that a bad byte exists at valid, so removing valid + 1 bytes
    // stays in range. One byte goes per round: E5 91 at the end yields two U+FFFD.
    if (valid == text.size()) break;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(valid + 1);
  }
  return out;
}

}  // namespace utf8
