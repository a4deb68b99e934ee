// The renamer's name rules on any model answer and any old path: cleaning, the date
// carried over from the old stem, and the finished name. Beyond not crashing, a cleaned
// name is either the old stem or free of path and reserved characters within its length.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "lib/common/utf8_text.h"
#include "lib/engine/renamer/renamer.h"

namespace {

bool holds_reserved_character(const std::string& name) {
  return name.find_first_of("<>:\"/\\|?*") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool keep_extension = input.ConsumeBool();
  const std::string path = input.ConsumeRandomLengthString(300);
  const std::string answer = input.ConsumeRemainingBytesAsString();

  const renamer::PathParts parts = renamer::split_path(path);
  renamer::written_extension(path);
  const std::string cleaned = renamer::clean_filename(answer, parts.stem, parts.file_ext);
  if (cleaned != parts.stem &&
      (holds_reserved_character(cleaned) || utf8::code_point_count(cleaned) > renamer::kMaxNameLength))
    std::abort();
  const std::string dated = renamer::apply_date_postprocess(cleaned, parts.stem);
  renamer::finished_name(dated, parts, keep_extension);
  renamer::fallback_new_name(renamer::generate_from_filename(parts.stem, parts.file_ext, renamer::Language::english),
                             parts, keep_extension);
  renamer::generate_from_filename(parts.stem, parts.file_ext, renamer::Language::chinese);
  return 0;
}
