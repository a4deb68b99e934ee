#pragma once
// Small UTF-8 helpers. Lengths and cuts are in code points, never in bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace content_extraction {

std::size_t count_code_points(std::string_view text);

// The longest prefix of text holding at most max_code_points code points.
std::string_view cut_to_code_points(std::string_view text, std::size_t max_code_points);

// Length in bytes of the longest prefix of bytes that is well-formed UTF-8
// (no overlongs, no surrogates, nothing above U+10FFFF).
std::size_t valid_utf8_prefix(std::string_view bytes);

// True when tail is the start of a well-formed multi-byte sequence cut off early.
bool is_truncated_utf8_sequence(std::string_view tail);

// text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// Decodes the code point at pos of well-formed UTF-8 and moves pos past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// Only space, tab, line breaks and other ASCII white space, or nothing at all.
bool is_blank(std::string_view text);

// OCR of Chinese puts a blank between neighbouring ideographs; this removes blanks that
// stand between two CJK characters and leaves every other blank alone.
std::string remove_blanks_between_cjk(std::string_view text);

}  // namespace content_extraction
