#pragma once
// Judging and writing Python values the way the host's interpreter does. Needs the GIL.
#include <nanobind/nanobind.h>

#include <utility>

#include "lib/host_services/python_text.h"

namespace pipeline_driver {
namespace nb = nanobind;

using host_services::is_ordinary_error;
using host_services::is_truthy;
using host_services::plain_text;

// str(value).
inline nb::str str_of(nb::handle value) {
  nb::object text = nb::steal(PyObject_Str(value.ptr()));
  if (!text.is_valid()) throw nb::python_error();
  return nb::borrow<nb::str>(text);
}

// `first, second = value`, with the interpreter's errors for other shapes.
std::pair<nb::object, nb::object> unpack_pair(nb::handle value);

}  // namespace pipeline_driver
