#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {

std::string fallback_new_name(const PathParts& parts, Language language, bool keep_extension) {
  std::string name = generate_from_filename(parts.stem, parts.file_ext, language);
  if (keep_extension) name += parts.file_ext;  // appended even when the name ends with it
  return name;
}

std::string new_name_from_answer(std::string_view response, const PathParts& parts,
                                 bool keep_extension) {
  std::string name = clean_filename(response, parts.stem, parts.file_ext);
  name = apply_date_postprocess(name, parts.stem);
  if (keep_extension && !to_lower(name).ends_with(parts.file_ext)) name += parts.file_ext;
  if (name.empty() || name == parts.file_ext) return parts.original_name;
  return name;
}

}  // namespace renamer
