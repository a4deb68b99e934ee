#pragma once
// The host's constants module `lib.constant`, imported at each use. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// `supported_extensions`: lower-case suffixes with their dot, tested with `in`.
// Looked up afresh at every call; an import failure leaves as the Python error.
nb::object supported_extensions();

}  // namespace host_services
