#pragma once
// Blank text as the extractor sees it: empty pages and the blanks OCR puts between ideographs.
#include <string>
#include <string_view>

namespace content_extraction {

// Only space, tab, line breaks and other ASCII white space, or nothing at all.
bool is_blank(std::string_view text);

// OCR of Chinese puts a blank between neighbouring ideographs; this removes blanks that
// stand between two CJK characters and leaves every other blank alone.
std::string remove_blanks_between_cjk(std::string_view text);

}  // namespace content_extraction
