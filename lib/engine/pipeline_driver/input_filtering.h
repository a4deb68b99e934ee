#pragma once
// The work items of the organisation runs (input_filtering.cpp). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// (list of {"file_path", "file"}, count): the supported files that exist.
nb::object filter_files(nb::handle driver, nb::handle filelist);
// (list of {"folder_path", "folder_name"}, count): distinct folders, a file standing for
// its own folder.
nb::object scan_folders(nb::handle driver, nb::handle paths);

}  // namespace pipeline_driver
