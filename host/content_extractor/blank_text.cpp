#include "host/content_extractor/utf8_text.h"

#include <vector>

namespace content_extraction {
namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Number of bytes of the sequence led by lead, or 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether the second byte is allowed after lead (rules out overlongs, surrogates and
// code points above U+10FFFF); the other continuation bytes only need the 10xxxxxx form.
bool second_byte_allowed(unsigned char lead, unsigned char second) {
  if (!is_continuation(second)) return false;
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second <= 0x8F;
  return true;
}

// Checks the bytes present of the sequence at pos; returns its full length when it is
// well-formed and complete, 0 otherwise. complete_prefix reports a valid but cut sequence.
std::size_t check_sequence(std::string_view bytes, std::size_t pos, bool& complete_prefix) {
  complete_prefix = false;
  auto lead = static_cast<unsigned char>(bytes[pos]);
  std::size_t length = sequence_length(lead);
  if (length <= 1) return length;
  std::size_t available = bytes.size() - pos;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= available) {
      complete_prefix = true;
      return 0;
    }
    auto byte = static_cast<unsigned char>(bytes[pos + i]);
    bool allowed = i == 1 ? second_byte_allowed(lead, byte) : is_continuation(byte);
    if (!allowed) return 0;
  }
  return length;
}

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

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

std::string_view cut_to_code_points(std::string_view text, std::size_t max_code_points) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen == max_code_points) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t pos = 0;
  bool cut = false;
  while (pos < bytes.size()) {
    std::size_t length = check_sequence(bytes, pos, cut);
    if (length == 0) break;
    pos += length;
  }
  return pos;
}

bool is_truncated_utf8_sequence(std::string_view tail) {
  if (tail.empty() || tail.size() >= 4) return false;
  bool cut = false;
  return check_sequence(tail, 0, cut) == 0 && cut;
}

std::string replace_invalid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t valid = valid_utf8_prefix(text);
    out.append(text.substr(0, valid));
    if (valid == text.size()) break;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(valid + 1);
  }
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = sequence_length(lead);
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return U'\uFFFD';
  }
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  pos += length;
  return value;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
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

bool is_blank(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

std::string remove_blanks_between_cjk(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < text.size();) points.push_back(next_code_point(text, pos));
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i] == U' ' && !out.empty()) {
      std::size_t end = i;
      while (end < points.size() && points[end] == U' ') ++end;
      if (end < points.size() && i > 0 && is_cjk(points[i - 1]) && is_cjk(points[end])) {
        i = end - 1;
        continue;
      }
    }
    append_utf8(out, points[i]);
  }
  return out;
}

}  // namespace content_extraction
