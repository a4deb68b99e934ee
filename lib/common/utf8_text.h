#pragma once
// Code-point view of UTF-8 text: decoding, counting and cutting never split a character.
// Decoding is tolerant: a byte that does not start a complete sequence of the right shape
// is one character of its own (read as U+FFFD). Surrogates encoded as three bytes (the
// form Python's "surrogatepass" writes) are whole characters and pass through unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// Decodes the character starting at `pos` and moves `pos` past it (pos < text.size()).
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Start of the character that ends at `end` (0 < end <= text.size()).
std::size_t previous_code_point_start(std::string_view text, std::size_t end);

std::size_t code_point_count(std::string_view text);

// The longest prefix of `text` holding at most `max_code_points` code points.
std::string_view first_code_points(std::string_view text, std::size_t max_code_points);

void append_utf8(std::string& out, char32_t code_point);

// White space as Python's str.isspace() sees it (U+001C to U+001F and the ideographic
// space U+3000 included, the zero-width space U+200B not).
bool is_python_space(char32_t c);

// `text` without leading and trailing white space as Python's str.strip() removes it.
// Bytes that do not form a character are never white space, so they stay.
std::string_view strip_python_space(std::string_view text);

std::u32string to_code_points(std::string_view text);
std::string to_utf8(std::u32string_view code_points);

// Length in bytes of the longest prefix that is well-formed UTF-8 (no overlongs, no
// surrogates, nothing above U+10FFFF).
std::size_t valid_utf8_prefix(std::string_view bytes);

// True when `tail` is the start of a well-formed multi-byte sequence cut off early.
bool is_truncated_utf8_sequence(std::string_view tail);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace utf8
