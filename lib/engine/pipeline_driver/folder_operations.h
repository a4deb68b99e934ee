#pragma once
// Moving or copying sorted folders into place (folder_operations.cpp). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// Hands the organised-folders map to the host's folder mover, into option `savepath`, and
// returns the mover's map (or none); progress goes to `progress_changed`.
nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed);

}  // namespace pipeline_driver
