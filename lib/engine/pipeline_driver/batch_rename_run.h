#pragma once
// The batch rename run (batch_rename_run.cpp; its plain rules in batch_rename_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// New names for every file of `filelist` (a list), over the worker pool: the map from path
// to new name; a status line per file and `thread_finished` at the end go to `status_signal`.
nb::object rename_files(nb::handle driver, nb::handle filelist, nb::handle status_signal);

}  // namespace pipeline_driver
