/*
 * Builds a name from the old stem and a type word when there is no better one. A trailing number
 * and edge separators are removed first; if that changed the stem and left enough of it, the
 * cleaned stem leads, otherwise the type word is put before the original stem. So scan_0001 with
 * .pdf gives scan-PDF in English.
 */
#include <array>

#include "lib/common/utf8_text.h"
#include "lib/engine/renamer/pattern.h"
#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {
namespace {

struct TypeName {
  std::string_view extension;
  std::string_view chinese;
};

constexpr std::array<TypeName, 17> kTypeNames = {{
    {".jpg", "照片"},      {".jpeg", "照片"},      {".png", "图片"},      {".webp", "图片"},
    {".gif", "动图"},      {".pdf", "PDF文档"},    {".doc", "Word文档"},  {".docx", "Word文档"},
    {".xls", "Excel表格"}, {".xlsx", "Excel表格"}, {".ppt", "PPT演示"},   {".pptx", "PPT演示"},
    {".mp4", "视频"},      {".avi", "视频"},       {".mov", "视频"},      {".mp3", "音频"},
    {".wav", "音频"},
}};

std::string type_name(std::string_view ext, Language language) {
  for (const TypeName& known : kTypeNames) {
    // An exact comparison, so `ext` must be lower case and include its dot. A match is never
    // empty, which keeps `substr(1)` below valid.
    if (known.extension != ext) continue;
    // English names the extension itself: ".docx" gives DOCX.
    return language == Language::english ? to_upper(ext.substr(1)) : std::string(known.chinese);
  }
  return language == Language::english ? "File" : "文件";
}

// A counter or timestamp at the end of a stem, such as "_0001" in scan_0001.
const Pattern& trailing_number() {
  static const Pattern pattern("[_\\-\\s]+\\d{4,}$");
  return pattern;
}

}  // namespace

std::string generate_from_filename(std::string_view stem, std::string_view ext,
                                   Language language) {
  std::string type = type_name(ext, language);
  std::string without_number(stem);
  // Needs a separator and at least four digits: the 15 in 2024-01-15 stays.
  if (auto number = trailing_number().find(stem)) {
    // Keeps whatever "$" left after the match: a final line break.
    without_number = std::string(stem.substr(0, number->whole.begin)) +
                     std::string(stem.substr(number->whole.end));
  }
  // Also strips edges when no number was found: _draft_ becomes draft.
  std::string_view clean = strip_ascii(without_number, "_- ");
  // Length is counted in code points, so 录音 counts as two characters, not six bytes.
  if (!clean.empty() && utf8::code_point_count(clean) >= kMinFallbackStemLength && clean != stem) {
    return std::string(clean) + "-" + type;
  }
  return type + "-" + std::string(stem);
}

}  // namespace renamer
