#pragma once
// The host's metadata extractor (`FileMetadataExtractor` of lib.intelligent_analyzer),
// imported when a rename runs, never at load. `extract_metadata` is called on the class,
// from the pool's threads at once. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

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

}  // namespace host_services
