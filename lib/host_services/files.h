#pragma once
// Files and what they hold: the host's content extractor, the content limit of renames, file
// metadata, the supported extensions and the folder mover. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// Building the host's content extractor (`ExtractorConfig`, `ContentExtractor` of
// lib.engine.content_extractor, bound at load) and releasing its cache. One extractor
// serves every worker of a job.
// ExtractorConfig(**fields): the named fields in the order the dict holds them; fields left
// out take the record's own defaults.
nb::object make_extractor_config(nb::dict fields);

// ContentExtractor(config).
nb::object make_content_extractor(nb::handle config);

// extractor.clear_cache(): drops the cache of earlier extractions.
void clear_extractor_cache(nb::handle extractor);

// Content extraction through the host's extractor (`lib.engine.content_extractor`). Needs the
// GIL; the extractor releases it while it reads files, and accepts concurrent calls.
struct ExtractedContent {
  bool failed = false;  // the extractor's `error` was true: nothing could be extracted
  nb::str text;         // its `text`; the empty text when it failed
};

// extractor.extract(path, max_chars=N). `error` is judged as a truth value and `text` is read
// only when there is no error; a `text` that is not a str raises TypeError.
ExtractedContent extract_content(nb::handle extractor, nb::handle path, nb::handle max_chars);

// The host's content limit for renames (`Common.get_max_chars_for_user` of lib.common),
// imported at each use.
// Common.get_max_chars_for_user(is_local=flag): the most content characters a rename may send
// to the model. Import failures and the host's errors raise.
nb::object max_chars_for_user(nb::handle is_local);

// The host's metadata extractor (`FileMetadataExtractor` of lib.intelligent_analyzer),
// imported when a rename runs, never at load. `extract_metadata` is called on the class,
// from the pool's threads at once.
class FileMetadataExtractor {
 public:
  // `from lib.intelligent_analyzer import FileMetadataExtractor`; failures raise.
  static FileMetadataExtractor import_from_host();

  // The file's metadata map, or an empty map when extraction fails in any way: metadata
  // only enriches a prompt, so a file without it is still renamed.
  nb::object metadata_or_empty(nb::handle path) const;

 private:
  explicit FileMetadataExtractor(nb::object extractor_class)
      : extractor_class_(std::move(extractor_class)) {}
  nb::object extractor_class_;
};

// Imports the extractor and reads one file's metadata; any failure, the import's
// included, gives the empty map.
nb::object metadata_or_empty(nb::handle path);

// The host's folder mover (module `ai` of the package `lib`), imported at each use. It
// moves or copies the folders of an organised-folders map into a target folder and
// reports progress through a callback, on whatever thread it likes.
class FolderMover {
 public:
  // `from lib import ai`; a missing module raises ImportError.
  static FolderMover import_from_host();

  // ai.move_or_copy_folders(organized_folders=M, output_base_dir=D, is_copy=B,
  // progress_callback=F); its result as given.
  nb::object move_or_copy_folders(nb::handle organized_folders, nb::handle output_base_dir,
                                  nb::handle is_copy, nb::handle progress_callback) const;

 private:
  explicit FolderMover(nb::object mover_module) : mover_module_(std::move(mover_module)) {}
  nb::object mover_module_;
};

// The host's constants module `lib.constant`, imported at each use.
// `supported_extensions`: lower-case suffixes with their dot, tested with `in`.
// Looked up afresh at every call; an import failure leaves as the Python error.
nb::object supported_extensions();

}  // namespace host_services
