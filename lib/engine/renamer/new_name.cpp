/*
 * Puts the extension back on a finished or fallback name.
 */
#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {

std::string fallback_new_name(std::string fallback_name, const PathParts& parts,
                              bool keep_extension) {
  if (keep_extension) fallback_name += parts.file_ext;  // even when the name ends with it
  return fallback_name;
}

std::string finished_name(std::string dated_name, const PathParts& parts, bool keep_extension) {
  // `file_ext` is expected in lower case; an empty one always matches, so nothing is added.
  if (keep_extension && !to_lower(dated_name).ends_with(parts.file_ext)) {
    dated_name += parts.file_ext;
  }
  // Guards against a name that is empty or only an extension.
  if (dated_name.empty() || dated_name == parts.file_ext) return parts.original_name;
  return dated_name;
}

}  // namespace renamer
