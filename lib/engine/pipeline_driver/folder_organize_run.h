#pragma once
// The folder organisation run and the move or copy of its folders (folder_organize_run.cpp; its plain rules in
// folder_organize_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// Sorts the folders of option `filelist` into categories and subcategories and returns the
// organised-folders map; progress goes to `progress_changed`.
nb::object organize_folders(nb::handle driver, nb::handle progress_changed);

// Hands the organised-folders map to the host's folder mover, into option `savepath`, and
// returns the mover's map (or none); progress goes to `progress_changed`.
nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed);

}  // namespace pipeline_driver
