#pragma once
// The rename runs, of a list of files and of one (rename_run.cpp; the plain rules in
// batch_rename_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// New names for every file of `filelist` (a list), over the worker pool: the map from path
// to new name; a status line per file and `thread_finished` at the end go to `status_signal`.
nb::object rename_files(nb::handle driver, nb::handle filelist, nb::handle status_signal);

// The new name of `filepath` (texts both), emitted on `status_signal`; none when the
// renamer gave none.
nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname);

}  // namespace pipeline_driver
