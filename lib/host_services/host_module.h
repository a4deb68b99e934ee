#pragma once
// Reaching host Python modules by name. Every function here needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// `from module import name`: a missing module or a missing name raises ImportError,
// as the Python statement does.
nb::object import_name(const char* module, const char* name);

}  // namespace host_services
