#pragma once
// Code-point view of UTF-8 text: counting, cutting and trimming never split a character.
// Bytes that do not form valid UTF-8 are treated as one character each.
#include <cstddef>
#include <string_view>

namespace template_forge {

std::size_t CountCodePoints(std::string_view text);

// The longest prefix of `text` holding at most `max_code_points` code points.
std::string_view PrefixOfCodePoints(std::string_view text, std::size_t max_code_points);

// `text` without leading and trailing Unicode white space (the characters Python's
// str.isspace accepts, the ideographic space U+3000 included).
std::string_view TrimUnicodeSpace(std::string_view text);

}  // namespace template_forge
