#pragma once
// The rename of one file (single_file_rename.cpp). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// The new name of `filepath` (texts both), emitted on `status_signal`; none when the
// renamer gave none.
nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname);

}  // namespace pipeline_driver
