// Folder move or copy: hands a folder organisation result to the host's folder mover and
// relays its progress to the host's signal unchanged.
#include "lib/engine/pipeline_driver/folder_operations.h"

#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/files.h"

namespace pipeline_driver {

nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed) {
  const host_services::FolderMover mover = host_services::FolderMover::import_from_host();
  nb::object is_copy = option_or(driver, "is_copy", nb::bool_(false));
  // Called from whichever thread the mover reports on.
  nb::object update_progress = nb::cpp_function(
      [progress = nb::borrow(progress_changed)](nb::handle count) { progress.attr("emit")(count); },
      nb::arg("count"), nb::name("update_progress"));
  nb::object result = mover.move_or_copy_folders(organized_folders, option_at(driver, "savepath"),
                                                 is_copy, update_progress);
  if (!result.is_none() && !PyDict_CheckExact(result.ptr())) {
    PyErr_Format(PyExc_TypeError,
                 "execute_folder_operations: the folder mover must return a dict or None, not %s",
                 Py_TYPE(result.ptr())->tp_name);
    throw nb::python_error();
  }
  return result;
}

}  // namespace pipeline_driver
