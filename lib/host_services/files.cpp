#include "lib/host_services/files.h"

#include "lib/common/python_boundary.h"
#include "lib/host_services/host_modules.h"

namespace host_services {

using namespace nb::literals;
using python_boundary::is_ordinary_error;

nb::object make_extractor_config(nb::dict fields) {
  return call_with_named_fields(load_time_name("ExtractorConfig"), fields);
}

nb::object make_content_extractor(nb::handle config) {
  return load_time_name("ContentExtractor")(config);
}

void clear_extractor_cache(nb::handle extractor) { extractor.attr("clear_cache")(); }

ExtractedContent extract_content(nb::handle extractor, nb::handle path, nb::handle max_chars) {
  nb::object outcome = extractor.attr("extract")(path, nb::arg("max_chars") = max_chars);
  int failed = PyObject_IsTrue(outcome.attr("error").ptr());
  if (failed < 0) throw nb::python_error();
  if (failed) return {true, nb::str("")};
  nb::object text = outcome.attr("text");
  if (!PyUnicode_Check(text.ptr())) {
    PyErr_Format(PyExc_TypeError, "the extracted text must be a str, not %s",
                 Py_TYPE(text.ptr())->tp_name);
    throw nb::python_error();
  }
  return {false, nb::borrow<nb::str>(text)};
}

nb::object max_chars_for_user(nb::handle is_local) {
  return import_name("lib.common", "Common").attr("get_max_chars_for_user")("is_local"_a = is_local);
}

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
    return FileMetadataExtractor::import_from_host().metadata_or_empty(path);
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
    return nb::dict();
  }
}

FolderMover FolderMover::import_from_host() {
  // As `from lib import ai`: an attribute of the package wins, else the submodule is loaded.
  nb::object package = nb::module_::import_("lib");
  if (nb::hasattr(package, "ai")) return FolderMover(package.attr("ai"));
  return FolderMover(nb::module_::import_("lib.ai"));
}

nb::object FolderMover::move_or_copy_folders(nb::handle organized_folders,
                                             nb::handle output_base_dir, nb::handle is_copy,
                                             nb::handle progress_callback) const {
  return mover_module_.attr("move_or_copy_folders")(
      "organized_folders"_a = organized_folders, "output_base_dir"_a = output_base_dir,
      "is_copy"_a = is_copy, "progress_callback"_a = progress_callback);
}

nb::object supported_extensions() { return import_name("lib.constant", "supported_extensions"); }

}  // namespace host_services
