#pragma once
// The driver's jobs. Each takes the driver object itself: its Python attributes
// (aiinfo, options, max_worker, ...) are read afresh at every call.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

nb::object organize(nb::handle driver, nb::handle progress_changed);
nb::object organize_folders(nb::handle driver, nb::handle progress_changed);
nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed);
nb::object rename_files(nb::handle driver, nb::handle filelist, nb::handle status_signal);
nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname);

}  // namespace pipeline_driver
