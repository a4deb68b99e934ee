/*
 * Reads file metadata through a host class, turning ordinary Python errors into an empty dict. The
 * method covers errors of the extraction itself, while the free function also covers the import
 * before it.
 */
#include "lib/host_services/file_metadata.h"

#include "lib/host_services/host_module.h"
#include "lib/common/python_boundary.h"

namespace host_services {

using python_boundary::is_ordinary_error;

FileMetadataExtractor FileMetadataExtractor::import_from_host() {
  return FileMetadataExtractor(import_name("lib.intelligent_analyzer", "FileMetadataExtractor"));
}

nb::object FileMetadataExtractor::metadata_or_empty(nb::handle path) const {
  try {
    return extractor_class_.attr("extract_metadata")(path);
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;  // interrupts still reach the host
    return nb::dict();
  }
}

nb::object metadata_or_empty(nb::handle path) {
  try {
    // The import sits inside the try, so an ImportError ends as an empty dict too.
    return FileMetadataExtractor::import_from_host().metadata_or_empty(path);
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
    return nb::dict();
  }
}

}  // namespace host_services
