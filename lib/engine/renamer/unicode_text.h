#pragma once
// The renamer's text helpers on top of the shared UTF-8 code-point functions: white space
// as its patterns see it, Unicode case mapping, and cutting from the end.
#include <cstddef>
#include <string>
#include <string_view>

namespace renamer {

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
