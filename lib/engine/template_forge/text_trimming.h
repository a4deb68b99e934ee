#pragma once
// Trimming in the sense of Python's str.strip, so a rule the user typed is cut the same way.
#include <string_view>

namespace template_forge {

// `text` without leading and trailing Unicode white space (the characters Python's
// str.isspace accepts, the ideographic space U+3000 included). Bytes that do not form
// valid UTF-8 are characters of their own and never white space.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace template_forge
