#pragma once
// Code-point-aware helpers for UTF-8 text. Ill-formed bytes count as one code point each
// when they start a sequence and are never split from their continuation bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace renamer {

std::size_t code_point_count(std::string_view text);

// The first `count` code points (all of the text when it is shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

// The text without its last `count` code points (empty when it has no more than that).
std::string_view drop_last_code_points(std::string_view text, std::size_t count);

// White space in the same Unicode sense as "\s" of the renamer's patterns.
std::string_view strip_white_space(std::string_view text);

// Strips any mix of the given ASCII characters from both ends.
std::string_view strip_ascii(std::string_view text, std::string_view characters);

// Full Unicode case mappings, independent of any locale setting.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

bool contains(std::string_view text, std::string_view piece);

}  // namespace renamer
