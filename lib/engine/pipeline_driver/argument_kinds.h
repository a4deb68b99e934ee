#pragma once
// Kind checks for parameters declared as text, list or map. A wrong kind is refused with
// a TypeError that names the one parameter, before the method does anything.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

void require_text(nb::handle value, const char* method, const char* parameter);
void require_list(nb::handle value, const char* method, const char* parameter);
void require_map(nb::handle value, const char* method, const char* parameter);

}  // namespace pipeline_driver
