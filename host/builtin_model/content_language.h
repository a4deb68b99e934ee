#pragma once
// The language a text is written in, for rules that sort "by language": the script first
// (Han, kana, Hangul, Cyrillic, Arabic, Greek), then the small words of Latin-script
// languages.
#include <string>
#include <string_view>

#include "host/builtin_model/prompt_reader.h"

namespace builtin_model {

// The language's name in `language` ("French" / "法语"); empty when the text has none to
// tell (no letters, or too few words).
std::string language_name_of_text(std::string_view text, Language language);

// Whether a rule asks to sort by the language of the content.
bool rule_sorts_by_language(std::string_view rule);

}  // namespace builtin_model
