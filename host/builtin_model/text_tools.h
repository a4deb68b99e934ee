#pragma once
// Text helpers of the rules model (keywords, splitting, trimming); code-point work is in
// lib/common/utf8_text.h.
#include <string>
#include <string_view>
#include <vector>

namespace builtin_model {

bool is_han(char32_t c);
bool is_ascii_alnum(char32_t c);
bool has_han(std::string_view text);

// `text` without the white space Python's str.strip() removes.
std::string trim(std::string_view text);
std::string ascii_lower(std::string_view text);

// Finds `keyword` in `lowered_text` (both ASCII-lowered). A keyword made of ASCII letters
// must stand as a whole word; one holding Han characters may stand anywhere.
bool contains_keyword(std::string_view lowered_text, std::string_view keyword);
std::size_t count_keyword(std::string_view lowered_text, std::string_view keyword, std::size_t limit);

// Splits on any of the given separators (each a UTF-8 string), trimming pieces and
// dropping empty ones.
std::vector<std::string> split_any(std::string_view text, const std::vector<std::string_view>& separators);
std::vector<std::string> split_lines(std::string_view text);

// "07", "12": a number of at least two digits.
std::string two_digits(int value);

std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Whether a text reads as language rather than OCR noise: enough of its pieces are
// word-like (three or more letters with a vowel, in one case pattern) and, in a long text,
// common small words; or it is mostly Han phrases.
bool reads_as_language(std::string_view text);

}  // namespace builtin_model
