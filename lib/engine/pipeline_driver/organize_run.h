#pragma once
// The file organisation run (organize_run.cpp; its plain rules in organize_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// Sorts the files of option `filelist` into categories, resuming an interrupted run, and
// returns the organised-files map; progress goes to `progress_changed`.
nb::object organize(nb::handle driver, nb::handle progress_changed);

}  // namespace pipeline_driver
